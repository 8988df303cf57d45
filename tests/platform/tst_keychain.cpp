/*
 * Stores secrets through Keychain and checks where they can be read back and where they must not
 * turn up. The ZARNIK_TEST_NO_KEYRING variable splits the tests: with it set only the in-memory
 * test runs, without it only the keyring tests do, and the others skip themselves. New Keychain
 * instances on the same service tell stored values from cached ones. The scratch directories are
 * searched for the secret's bytes afterwards.
 */
#include "Keychain.h"
#include "TestEnvironment.h"

#include <QDirIterator>
#include <QUuid>

namespace {

// True when any file below the directory holds the bytes: a secret must never be stored in the clear.
bool anyFileContains(const QString &root, const QByteArray &needle)
{
    // Hidden files are included because settings and data often live under dot names.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(needle))
            return true;
    }
    return false;
}

QStringList scratchRoots()
{
    QStringList roots;
    // Unset variables are left out, so no empty path is searched.
    for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        if (qEnvironmentVariableIsSet(name))
            roots.append(qEnvironmentVariable(name));
    return roots;
}

} // namespace

class KeychainTest : public QObject
{
    Q_OBJECT

    const bool m_noKeyring = qEnvironmentVariableIsSet("ZARNIK_TEST_NO_KEYRING");
    // Made once per run, so entries left by another run cannot be found. The tests share it, and
    // slots run in declaration order: the round trip expects UD_LAST_FM_SESSION to be absent, so
    // it must come before the test that writes it.
    const QString m_service = QStringLiteral("zarnik-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);

private Q_SLOTS:
    void roundTripThroughTheKeyring()
    {
        if (m_noKeyring)
            QSKIP("runs with a keyring");
        // Random, so a match in a file or log can only come from this run.
        const QString secret = QStringLiteral("token-") + QUuid::createUuid().toString(QUuid::Id128);
        {
            Keychain keychain(m_service);
            QCOMPARE(keychain.value(QStringLiteral("UD_TOKEN_VK")), std::nullopt);
            keychain.setValue(QStringLiteral("UD_TOKEN_VK"), secret);
            // Readable at once, before the write is known to have finished.
            QCOMPARE(keychain.value(QStringLiteral("UD_TOKEN_VK")), secret);
            // The write has to finish before the keyring's availability is asked for.
            keychain.waitForPendingWrites();
            QVERIFY(keychain.isKeyringAvailable());
        }
        {
            // A fresh instance has an empty cache: the value comes from the keyring itself.
            Keychain keychain(m_service);
            keychain.load({QStringLiteral("UD_TOKEN_VK"), QStringLiteral("UD_LAST_FM_SESSION")});
            QCOMPARE(keychain.value(QStringLiteral("UD_TOKEN_VK")), secret);
            QCOMPARE(keychain.value(QStringLiteral("UD_LAST_FM_SESSION")), std::nullopt);
            keychain.removeValue(QStringLiteral("UD_TOKEN_VK"));
            QCOMPARE(keychain.value(QStringLiteral("UD_TOKEN_VK")), std::nullopt);
        }
        {
            Keychain keychain(m_service);
            QCOMPARE(keychain.value(QStringLiteral("UD_TOKEN_VK")), std::nullopt);
        }
        // Searched last, when the secret has been written, read and removed.
        for (const QString &root : scratchRoots())
            QVERIFY2(!anyFileContains(root, secret.toUtf8()), qPrintable(root));
    }

    void servicesDoNotSeeEachOther()
    {
        if (m_noKeyring)
            QSKIP("runs with a keyring");
        {
            Keychain keychain(m_service);
            keychain.setValue(QStringLiteral("UD_LAST_FM_SESSION"), QStringLiteral("session"));
        }
        Keychain other(m_service + QStringLiteral("-other"));
        QCOMPARE(other.value(QStringLiteral("UD_LAST_FM_SESSION")), std::nullopt);
        // Shows that the write did arrive; otherwise the missing value under the other service
        // would prove nothing.
        Keychain same(m_service);
        QCOMPARE(same.value(QStringLiteral("UD_LAST_FM_SESSION")), QStringLiteral("session"));
    }

    void withoutKeyringSecretsStayInMemory()
    {
        if (!m_noKeyring)
            QSKIP("runs without a session bus");
        // Capturing starts before the Keychain exists, so messages from its construction count
        // too.
        test::LogCapture log;
        const QString secret = QStringLiteral("memory-only-") + QUuid::createUuid().toString(QUuid::Id128);
        {
            Keychain keychain(m_service);
            QCOMPARE(keychain.value(QStringLiteral("UD_TOKEN_VK")), std::nullopt);
            keychain.setValue(QStringLiteral("UD_TOKEN_VK"), secret);
            keychain.setValue(QStringLiteral("UD_LAST_FM_SESSION"), secret);
            QCOMPARE(keychain.value(QStringLiteral("UD_TOKEN_VK")), secret);
            keychain.waitForPendingWrites();
            QVERIFY(!keychain.isKeyringAvailable());
            QCOMPARE(keychain.value(QStringLiteral("UD_TOKEN_VK")), secret);
        }
        const QStringList messages = log.messages();
        // Two values are set and several read, yet the missing keyring is reported once.
        QCOMPARE(std::count_if(messages.cbegin(), messages.cend(),
                               [](const QString &m) { return m.contains(u"no keyring reachable"); }), 1);
        QVERIFY(std::none_of(messages.cbegin(), messages.cend(), [&](const QString &m) { return m.contains(secret); }));
        for (const QString &root : scratchRoots())
            QVERIFY2(!anyFileContains(root, secret.toUtf8()), qPrintable(root));

        // The values lived in the earlier instance and went with it.
        Keychain later(m_service);
        QCOMPARE(later.value(QStringLiteral("UD_TOKEN_VK")), std::nullopt);
    }
};

ZARNIK_TEST_MAIN(KeychainTest)
#include "tst_keychain.moc"
