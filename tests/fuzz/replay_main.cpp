// SPDX-License-Identifier: LGPL-2.1-or-later
// Runs a fuzz target over files, without libFuzzer: the suite uses it to replay each target's
// seed corpus under the sanitizers with any compiler. Arguments are files or directories (every
// regular file below a directory is run, in name order).
#include "fuzz/fuzztarget.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>

namespace {

bool runFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "replay: cannot read %s\n", qPrintable(path));
        return false;
    }
    const QByteArray data = file.readAll();
    // A copy the exact size of the input, so that ASan sees a read past its end.
    QByteArray exact(data.constData(), data.size());
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(exact.constData()),
                           size_t(exact.size()));
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QStringList files;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (QFileInfo(arg).isDir()) {
            QStringList found;
            QDirIterator it(arg, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                found.append(it.next());
            }
            found.sort();
            files += found;
        } else {
            files.append(arg);
        }
    }
    if (files.isEmpty()) {
        std::fprintf(stderr, "replay: no input files\n");
        return 2;
    }
    int failed = 0;
    for (const QString &path : std::as_const(files)) {
        if (!runFile(path)) {
            ++failed;
        }
    }
    std::printf("replay: %lld inputs run\n", static_cast<long long>(files.size() - failed));
    return failed == 0 ? 0 : 1;
}
