// Replays a harness over every file of the folders given, for ctest: any finding aborts.
#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

int main(int argc, char **argv)
{
    int replayed = 0;
    for (int i = 1; i < argc; ++i) {
        const QString folder = QString::fromLocal8Bit(argv[i]);
        // A missing folder is an error here because the iterator would yield nothing for it, and
        // inputs from the other folders would hide the mistake.
        if (!QDir(folder).exists()) {
            std::fprintf(stderr, "no folder %s\n", argv[i]);
            return 1;
        }
        // Without the Hidden flag, inputs whose names start with a dot would be skipped.
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path.endsWith(QStringLiteral("/.gitkeep")))
                continue;
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
                return 1;
            }
            const QByteArray bytes = file.readAll();
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
            ++replayed;
        }
    }
    std::printf("replayed %d inputs\n", replayed);
    // Replaying nothing counts as failure: a folder holding only .gitkeep gives 0 inputs and exit
    // code 1, so an empty corpus can't pass.
    return replayed > 0 ? 0 : 1;
}
