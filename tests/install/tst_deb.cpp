// The Debian package as the distribution's tools see it: the files a desktop
// program ships, all under /usr, dependencies found from the binaries, and no
// error from the package checker.
#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "Run.h"

class DebTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void holdsFile_data();
    void holdsFile();
    void nothingOutsideUsr();
    void controlField_data();
    void controlField();
    void checkerFindsNoError();
    void noHardeningTag();
    void serviceUnitVerifies();

private:
    QTemporaryDir out_;
    QString deb_;
    QStringList contents_; // paths as dpkg-deb lists them, "./usr/bin/k7sample"
};

void DebTest::initTestCase()
{
    for (const char* tool : {"dpkg-deb", "dpkg-shlibdeps", "fakeroot", "lintian"})
        QVERIFY2(!Tool(QLatin1String(tool)).isEmpty(),
                 qPrintable(QLatin1String(tool) + " is missing; scripts/deps installs it"));
    const Ran pack = Run(QStringLiteral(CPACK_COMMAND),
                         {"-G", "DEB", "--config",
                          QStringLiteral(K7_BUILD_DIR "/CPackConfig.cmake"), "-B", out_.path()},
                         QProcessEnvironment::systemEnvironment(), out_.path());
    QVERIFY2(pack.status == 0, qPrintable(pack.out + pack.err));
    const QStringList debs = QDir(out_.path()).entryList({QStringLiteral("*.deb")}, QDir::Files);
    QCOMPARE(debs.size(), 1);
    deb_ = out_.filePath(debs.first());

    const Ran listing = Run(Tool(QStringLiteral("dpkg-deb")), {"-c", deb_});
    QCOMPARE(listing.status, 0);
    // "-rwxr-xr-x root/root 1234 2026-12-16 07:00 ./usr/bin/k7sample"
    static const QRegularExpression path(
        QStringLiteral(R"(^\S+\s+\S+\s+\d+\s+\S+\s+\S+\s+(\S.*?)(?: -> .*)?$)"));
    for (const QString& line : listing.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m = path.match(line);
        QVERIFY2(m.hasMatch(), qPrintable(line));
        contents_.append(m.captured(1));
    }
}

void DebTest::holdsFile_data()
{
    QTest::addColumn<QString>("file");
    const QString icon = QStringLiteral("./usr/share/icons/hicolor/%1/apps/" K7_APP_ID ".%2");
    const QStringList files = {
        "./usr/bin/k7sample",
        "./usr/bin/k7ctl",
        "./usr/bin/k7gateway",
        "./usr/lib/systemd/user/k7gateway.service",
        "./usr/bin/rlbsim",
        "./usr/" K7_PRIVATE_LIBDIR "/librlbsim.so",
        "./usr/" K7_PRIVATE_LIBDIR "/rlbhost",
        "./usr/" K7_DATADIR "/hand.ico",
        "./usr/share/applications/" K7_APP_ID ".desktop",
        "./usr/share/metainfo/" K7_APP_ID ".metainfo.xml",
        "./usr/share/man/man1/k7sample.1.gz",
        "./usr/share/man/man1/k7ctl.1.gz",
        "./usr/share/man/man1/k7gateway.1.gz",
        "./usr/share/man/man1/rlbsim.1.gz",
        "./usr/share/doc/k7sample/copyright",
        "./usr/share/doc/k7sample/changelog.gz",
        "./usr/share/doc/k7sample/examples/k7gateway.conf",
        icon.arg(QStringLiteral("scalable"), QStringLiteral("svg")),
    };
    for (const QString& file : files)
        QTest::newRow(qPrintable(file)) << file;
#if defined(K7_WINDOWS_HOSTS)
    for (const char* host :
         {"./usr/" K7_PRIVATE_LIBDIR "/rlbhost32.exe", "./usr/" K7_PRIVATE_LIBDIR "/rlbhost.exe"})
        QTest::newRow(host) << QString::fromLatin1(host);
#endif
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString file = icon.arg(QStringLiteral("%1x%1").arg(size), QStringLiteral("png"));
        QTest::newRow(qPrintable(file)) << file;
    }
}

void DebTest::holdsFile()
{
    QFETCH(QString, file);
    QVERIFY2(contents_.contains(file), qPrintable(contents_.join(QLatin1Char('\n'))));
}

void DebTest::nothingOutsideUsr()
{
    QVERIFY(!contents_.isEmpty());
    for (const QString& entry : contents_)
        QVERIFY2(entry == QStringLiteral("./") || entry.startsWith(QStringLiteral("./usr/")),
                 qPrintable(entry));
}

void DebTest::controlField_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("pattern");
    // dpkg-shlibdeps names each library package with its lowest usable version.
    for (const char* qt : {"libqt6core6", "libqt6gui6", "libqt6widgets6"})
        QTest::addRow("Depends: %s", qt)
            << "Depends" << QStringLiteral(R"((^|, )%1 \(>= [0-9])").arg(QLatin1String(qt));
    QTest::newRow("Depends: the C++ runtime") << "Depends"
                                              << R"((^|, )libstdc\+\+6 \(>= )";
    // The Python module is for the python3 it was built with.
    QTest::newRow("Depends: python3") << "Depends"
                                      << R"((^|, )python3 \(>= 3\.[0-9]+~\))";
    // The maker's Windows driver runs under wine.
    QTest::newRow("Recommends: wine") << "Recommends"
                                      << R"((^|, )wine($|,| ))";
    QTest::newRow("Maintainer") << "Maintainer"
                                << R"(^\S.* <[^@ ]+@[^@ ]+>$)";
    // A summary, then indented paragraphs split by " ." lines.
    QTest::newRow("Description")
        << "Description"
        << R"(\Aoperator panel for a K7 module[^\n]*(\n [^;\n]+)+\n \.(\n [^;\n]+)+\z)";
}

void DebTest::controlField()
{
    QFETCH(QString, field);
    QFETCH(QString, pattern);
    const Ran got = Run(Tool(QStringLiteral("dpkg-deb")), {"-f", deb_, field});
    QCOMPARE(got.status, 0);
    const QRegularExpression re(pattern, QRegularExpression::MultilineOption);
    QVERIFY2(re.match(got.out.trimmed()).hasMatch(), qPrintable(field + ": " + got.out));
}

void DebTest::checkerFindsNoError()
{
    const Ran lint = Run(Tool(QStringLiteral("lintian")), {"--no-tag-display-limit", deb_});
    const QStringList lines = lint.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Warnings stay visible in the test log; each one left is explained where
    // the package is built.
    for (const QString& line : lines)
        qInfo("%s", qPrintable(line));
    QVERIFY2(lines.filter(QRegularExpression(QStringLiteral("^E: "))).isEmpty(),
             qPrintable(lint.out));
    QVERIFY2(lint.status == 0, qPrintable(lint.out + lint.err));
}

// Every program is built with the distribution's hardening flags; lintian
// tells their absence only at the info level (-I).
void DebTest::noHardeningTag()
{
    const Ran lint =
        Run(Tool(QStringLiteral("lintian")), {"-I", "--no-tag-display-limit", "--tags",
                                              "hardening-no-bindnow,hardening-no-fortify-functions,"
                                              "hardening-no-relro,hardening-no-pie",
                                              deb_});
    QVERIFY2(lint.status == 0, qPrintable(lint.out + lint.err));
    QVERIFY2(!lint.out.contains(QStringLiteral("hardening")), qPrintable(lint.out));
}

// The user unit as installed passes the service manager's own check, the
// program and the manual page it names included.
void DebTest::serviceUnitVerifies()
{
    const QString analyze = Tool(QStringLiteral("systemd-analyze"));
    if (analyze.isEmpty())
        QSKIP("systemd-analyze is not installed");
    QTemporaryDir root;
    QCOMPARE(Run(Tool(QStringLiteral("dpkg-deb")), {"-x", deb_, root.path()}).status, 0);
    QFile installed(root.filePath(QStringLiteral("usr/lib/systemd/user/k7gateway.service")));
    QVERIFY(installed.open(QIODevice::ReadOnly));
    // The manager looks the program up in /usr/bin; here it is in the unpacked package.
    QByteArray text = installed.readAll();
    QVERIFY(text.contains("\nExecStart=k7gateway\n"));
    // wine32 runs the maker's 32-bit driver with i386 system calls.
    const QRegularExpression architectures(QStringLiteral("^SystemCallArchitectures=(.*)$"),
                                           QRegularExpression::MultilineOption);
    const QRegularExpressionMatch allowed = architectures.match(QString::fromUtf8(text));
    QVERIFY(!allowed.hasMatch() || allowed.captured(1).split(' ').contains(QStringLiteral("x86")));
    QVERIFY(text.contains("\nDescription=") && text.contains("MQTT"));
    text.replace("\nExecStart=k7gateway\n",
                 "\nExecStart=" + root.filePath(QStringLiteral("usr/bin/k7gateway")).toUtf8() +
                     "\n");
    QTemporaryDir runtime; // a user manager's runtime folder, private to the check
    QFile unit(runtime.filePath(QStringLiteral("k7gateway.service")));
    QVERIFY(unit.open(QIODevice::WriteOnly));
    unit.write(text);
    unit.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.insert(QStringLiteral("MANPATH"), root.filePath(QStringLiteral("usr/share/man")));
    const Ran verify = Run(analyze, {"verify", "--user", unit.fileName()}, env, runtime.path());
    QVERIFY2(verify.status == 0 && verify.err.trimmed().isEmpty(),
             qPrintable(verify.out + verify.err));
}

QTEST_GUILESS_MAIN(DebTest)
#include "tst_deb.moc"
