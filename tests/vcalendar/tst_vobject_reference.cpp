// SPDX-License-Identifier: LGPL-2.1-or-later
// The parse trees of real and written vCalendar files, compared with the trees libical's own
// vCalendar parser builds from the same bytes. Where the two are meant to differ, the row
// names the lines that differ and why.

#include "vobjectdump.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <libical/vcc.h>
#include <libical/vobject.h>

using namespace OrdalisTest;

namespace {

void dumpReferenceNode(::VObject *node, int depth, QByteArray &out)
{
    QByteArray value;
    const int kind = vObjectValueType(node);
    switch (kind) {
    case VCVT_USTRINGZ: {
        value = "w\"";
        for (const wchar_t *u = vObjectUStringZValue(node); u && *u; ++u) {
            appendEscapedUnit(value, quint32(*u));
        }
        value += '"';
        break;
    }
    case VCVT_STRINGZ:
        value = dumpBytes("s", QByteArray(vObjectStringZValue(node)));
        break;
    case VCVT_RAW: {
        ::VObject *size = isAPropertyOf(node, "DATASIZE");
        const qsizetype length = size ? qsizetype(vObjectLongValue(size)) : 0;
        value = QByteArray("raw:").append(
                QByteArray(static_cast<const char *>(vObjectAnyValue(node)), length).toHex());
        break;
    }
    case VCVT_UINT:
        value = QByteArray("#").append(QByteArray::number(vObjectIntegerValue(node)));
        break;
    case VCVT_ULONG:
        value = QByteArray("#").append(QByteArray::number(quint64(vObjectLongValue(node))));
        break;
    case VCVT_VOBJECT:
        value = "object";
        break;
    default:
        break;
    }
    out += dumpLine(depth, vObjectName(node), kind, value);
    VObjectIterator it;
    initPropIterator(&it, node);
    while (moreIteration(&it)) {
        dumpReferenceNode(nextVObject(&it), depth + 1, out);
    }
}

QByteArray referenceDump(const QByteArray &text)
{
    ::VObject *first = Parse_MIME(text.constData(), static_cast<unsigned long>(text.size()));
    QByteArray out;
    for (::VObject *o = first; o; o = nextVObjectInList(o)) {
        dumpReferenceNode(o, 0, out);
    }
    cleanVObjects(first);
    cleanStrTbl();
    return out;
}

QByteArray ourDump(const QByteArray &text)
{
    namespace V = Ordalis::VObjects;
    V::Lock lock(&V::mutex());
    V::VObject *first = V::parseVObjectsFromMemory(text.constData(), text.size());
    const QByteArray out = dumpTree(first);
    V::freeVObjectList(first);
    V::clearStringTable();
    return out;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

using Differences = QList<QPair<QByteArray, QByteArray>>;

class tst_VObjectReference : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sameTree_data();
    void sameTree();
};

void tst_VObjectReference::sameTree_data()
{
    QTest::addColumn<QString>("file");
    // Parts of our tree, each with what the reference parser gives instead.
    QTest::addColumn<Differences>("differences");

    const QString dir = QFINDTESTDATA("../data/vcalendar");
    QVERIFY(!dir.isEmpty());
    const QStringList files =
            QDir(dir).entryList({QStringLiteral("*.vcs")}, QDir::Files, QDir::Name);
    QVERIFY(files.size() >= 10);
    for (const QString &name : files) {
        // Lower-case quoted-printable escapes, as Outlook writes them, make the reference parser
        // give up on the whole file (and, under the sanitizers, run away allocating); the tree
        // this file must give is checked in tst_vobject.
        if (name == QLatin1String("outlook-lowercase-qp.vcs")) {
            continue;
        }
        Differences differences;
        if (name == QLatin1String("empty-values.vcs")) {
            // The reference skips the line end after a ":" and so takes the next line as the
            // value of an empty one, losing that property; an empty value stays empty here.
            differences = {
                    {"    LOCATION\n    DTSTART = w\"20240205T090000Z\"\n",
                     "    LOCATION = w\"DTSTART:20240205T090000Z\"\n"},
                    {"    DESCRIPTION\n    DTEND = w\"20240205T091500Z\"\n",
                     "    DESCRIPTION = w\"DTEND:20240205T091500Z\"\n"},
            };
        }
        QTest::newRow(qPrintable(name)) << dir + QLatin1Char('/') + name << differences;
    }
}

void tst_VObjectReference::sameTree()
{
    QFETCH(QString, file);
    QFETCH(Differences, differences);
    const QByteArray text = readFile(file);
    QVERIFY(!text.isEmpty());

    const QByteArray ours = ourDump(text);
    QByteArray expected = referenceDump(text);
    QVERIFY(!expected.isEmpty());
    for (const auto &difference : std::as_const(differences)) {
        QVERIFY2(expected.contains(difference.second), difference.second.constData());
        expected.replace(difference.second, difference.first);
    }
    if (ours != expected) {
        qWarning("ours:\n%s\nreference:\n%s", ours.constData(), expected.constData());
    }
    QCOMPARE(ours, expected);
}

QTEST_GUILESS_MAIN(tst_VObjectReference)
#include "tst_vobject_reference.moc"
