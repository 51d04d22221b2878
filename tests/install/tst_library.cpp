// libk7 as its users get it: installed into a prefix of its own, the README's
// example built against it through the CMake package and through pkg-config,
// and run on a simulated bus of the test's own, printing what the README says.
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "Run.h"

// The first slot, initTestCase, fills the state the others share: an installed prefix, and the
// program, build file and expected output cut from the README. Qt Test calls it before the rest
// and skips them if it fails. The symbol check then inspects the installed library, while the
// example is built and run once per data row, each time in a fresh work folder.
class LibraryTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void onlyTheApiIsShown();
    void example_data();
    void example();

private:
    // The README's fenced block after `marker` of this language.
    static QString Block(const QString& readme, const QString& marker, const QString& language);
    QString prefix() const { return stage_.filePath(QStringLiteral("prefix")); }
    QString library() const { return prefix() + QStringLiteral("/" K7_LIBDIR "/libk7.so"); }

    QTemporaryDir stage_;
    QString readme_;
    QString source_;
    QString expected_;
};

// Takes the first matching fence at or after the marker, wherever the section ends. A missing
// marker moves the search to the end of the text, where nothing matches, so the result is empty
// and initTestCase fails on it.
QString LibraryTest::Block(const QString& readme, const QString& marker, const QString& language)
{
    const qsizetype at = readme.indexOf(marker);
    // The lazy group stops at the nearest closing fence, and the dot must match newlines for a
    // block of several lines. With an empty language a closing fence fits the opening pattern too,
    // so such a marker has to stand after the end of the block before it.
    const QRegularExpression fence(QStringLiteral("```%1\\n(.*?)```").arg(language),
                                   QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch found = fence.match(readme, at < 0 ? readme.size() : at);
    return found.hasMatch() ? found.captured(1) : QString();
}

void LibraryTest::initTestCase()
{
    QVERIFY(stage_.isValid());
    const Ran ran = Run(QStringLiteral(CMAKE_COMMAND),
                        {"--install", QStringLiteral(K7_BUILD_DIR), "--prefix", prefix()});
    QVERIFY2(ran.status == 0, qPrintable(ran.out + ran.err));
    QFile readme(QStringLiteral(K7_README));
    QVERIFY(readme.open(QIODevice::ReadOnly));
    readme_ = QString::fromUtf8(readme.readAll());
    const QString heading = QStringLiteral("## libk7");
    QString code = Block(readme_, heading, QStringLiteral("cpp"));
    QString cmake = Block(readme_, heading, QStringLiteral("cmake"));
    expected_ = Block(readme_, QStringLiteral("it prints:"), QString());
    QVERIFY(!code.isEmpty() && !cmake.isEmpty() && !expected_.isEmpty());
    // About thirty lines, as a first program should be.
    QVERIFY2(code.count(QLatin1Char('\n')) <= 40, qPrintable(code));
    source_ = stage_.filePath(QStringLiteral("example"));
    QVERIFY(QDir().mkpath(source_));
    // Each file is closed, and so flushed, at the end of its pass, before a compiler reads it.
    for (const auto& [name, text] : {std::pair{"example.cpp", code}, {"CMakeLists.txt", cmake}}) {
        QFile file(source_ + QLatin1Char('/') + QLatin1String(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
    }
}

void LibraryTest::onlyTheApiIsShown()
{
    const Ran dynamic = Run(Tool(QStringLiteral("readelf")), {"-d", "-W", library()});
    QVERIFY2(dynamic.out.contains(QStringLiteral("(SONAME)")) &&
                 dynamic.out.contains(QStringLiteral("[libk7.so.1]")),
             qPrintable(dynamic.out + dynamic.err));
    const Ran symbols = Run(Tool(QStringLiteral("nm")), {"-D", "--defined-only", "-C", library()});
    QVERIFY2(symbols.status == 0, qPrintable(symbols.err));
    const QStringList lines = symbols.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // A listing without the constructor fails here, so the loop below can't pass by having no
    // lines to check.
    QVERIFY(lines.filter(QStringLiteral("k7::Device::Device(")).size() > 0);
    // The names are demangled by -C and follow an address and a type letter, hence a search within
    // the line and not at its start.
    for (const QString& line : lines)
        QVERIFY2(line.contains(QStringLiteral("k7::")) || line.contains(QStringLiteral("K7_")),
                 qPrintable(line));
}

void LibraryTest::example_data()
{
    QTest::addColumn<bool>("pkgConfig");
    QTest::newRow("find_package(K7)") << false;
    QTest::newRow("pkg-config") << true;
}

void LibraryTest::example()
{
    QFETCH(bool, pkgConfig);
    QTemporaryDir work;
    QVERIFY(work.isValid() && QDir(work.path()).mkpath(QStringLiteral("run")));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString program = work.filePath(QStringLiteral("example"));
    if (pkgConfig) {
        // pkg-config searches this folder before its default ones, so a k7 installed on the system
        // is not picked up instead.
        env.insert(QStringLiteral("PKG_CONFIG_PATH"), prefix() + "/" K7_LIBDIR "/pkgconfig");
        const Ran flags =
            Run(Tool(QStringLiteral("pkg-config")), {"--cflags", "--libs", "k7"}, env);
        QVERIFY2(flags.status == 0, qPrintable(flags.err));
        // The source comes before the libraries because a linker may drop a library that nothing
        // before it needs.
        QStringList args{"-std=c++20", source_ + "/example.cpp", "-o", program};
        args += flags.out.trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const Ran built = Run(QStringLiteral(CXX_COMPILER), args, env);
        QVERIFY2(built.status == 0, qPrintable(built.out + built.err));
        // The loader searches here before the system's folders. The other branch needs no such
        // help, since CMake by default records the library's folder in a program it builds.
        env.insert(QStringLiteral("LD_LIBRARY_PATH"), prefix() + "/" K7_LIBDIR);
    } else {
        const QString build = work.filePath(QStringLiteral("build"));
        Ran ran = Run(QStringLiteral(CMAKE_COMMAND),
                      {"-S", source_, "-B", build, "-DCMAKE_PREFIX_PATH=" + prefix(),
                       "-DCMAKE_CXX_COMPILER=" CXX_COMPILER});
        QVERIFY2(ran.status == 0, qPrintable(ran.out + ran.err));
        ran = Run(QStringLiteral(CMAKE_COMMAND), {"--build", build});
        QVERIFY2(ran.status == 0, qPrintable(ran.out + ran.err));
        // Both branches leave the program at the same path, so one run below serves either.
        QVERIFY(QFile::copy(build + QStringLiteral("/example"), program));
    }
    env.insert(QStringLiteral("RLB_DRIVER"),
               prefix() + QStringLiteral("/" K7_PRIVATE_LIBDIR "/librlbsim.so"));
    env.insert(QStringLiteral("RLBSIM_BUS"), work.filePath(QStringLiteral("bus")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), work.filePath(QStringLiteral("run")));
    const Ran ran = Run(program, {}, env, {}, 30000);
    QVERIFY2(ran.status == 0, qPrintable(ran.out + ran.err));
    // The comparison is exact, last newline included: a block holding the lines a and b is
    // captured as "a\nb\n", just as a program prints them.
    QCOMPARE(ran.out, expected_);
}

QTEST_GUILESS_MAIN(LibraryTest)
#include "tst_library.moc"
