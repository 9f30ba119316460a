// SPDX-License-Identifier: LGPL-2.1-or-later
// Internal header: not part of the public API, may change without notice.
#ifndef ORDALIS_OBSERVERLIST_P_H
#define ORDALIS_OBSERVERLIST_P_H

#include <QList>

namespace Ordalis {

/**
 * The registered observers of one object, by plain pointer (never owned), each at most once.
 *
 * notify() walks a snapshot, so an observer may register or unregister observers from its
 * callback; an observer removed during the walk (and possibly deleted) is not called any more,
 * and one added during the walk is called from the next walk on.
 */
template <typename T>
class ObserverList
{
public:
    /** Adds @p observer at the end; null or already registered does nothing. */
    void add(T *observer)
    {
        if (observer && !m_observers.contains(observer)) {
            m_observers.append(observer);
        }
    }

    void remove(T *observer) { m_observers.removeAll(observer); }
    bool contains(T *observer) const { return m_observers.contains(observer); }
    bool isEmpty() const { return m_observers.isEmpty(); }
    qsizetype size() const { return m_observers.size(); }
    void clear() { m_observers.clear(); }
    const QList<T *> &toList() const { return m_observers; }

    /** Calls @p call(observer) on each observer registered now and still registered when reached. */
    template <typename Call>
    void notify(Call &&call) const
    {
        if (m_observers.isEmpty()) {
            return;
        }
        const QList<T *> snapshot = m_observers;
        for (T *observer : snapshot) {
            if (m_observers.contains(observer)) {
                call(observer);
            }
        }
    }

private:
    QList<T *> m_observers;
};

} // namespace Ordalis

#endif
