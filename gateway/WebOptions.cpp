/*
 * Supplies the web panel's rows for the option table and the check that its settings fit together.
 * Each row's function stores one value in the web part of Options and returns an error text, empty
 * when the value is taken. A row sees only its own value, so rules that span several options are
 * left to CheckWebOptions, which needs the options after the last one is read.
 */
#include "WebOptions.h"

#include "Options.h"
#include "Shown.h"

namespace gateway {

namespace {

// ADDRESS:PORT, or :PORT for loopback; [::1]:PORT for IPv6.
QString Listen(WebOptions& o, const QString& value)
{
    if (!ReadListen(value, true, o.address, o.port))
        return QStringLiteral("%1 is not [ADDRESS]:PORT (a numeric address, port 0 to 65535)")
            .arg(Shown(value));
    // Only an accepted address turns the panel on; the other rows store their values but leave it
    // off.
    o.enabled = true;
    return {};
}

// Takes the path as text and does not open it, so a missing file goes unnoticed here.
QString File(const QString& value, QString& into)
{
    if (value.isEmpty())
        return QStringLiteral("needs a file");
    into = value;
    return {};
}

} // namespace

std::vector<OptionRow> WebOptionRows()
{
    return {
        {"http", "ADDR:PORT",
         "Serve the web panel on ADDR:PORT; :PORT is loopback. Off unless given.",
         [](Options& o, const QString& v) { return Listen(o.web, v); }},
        {"http-users", "FILE",
         "Who signs in to the web panel: NAME:ROLE:HASH lines; without it, viewers only.",
         [](Options& o, const QString& v) { return File(v, o.web.usersFile); }},
        {"http-cert", "FILE", "Serve the web panel over TLS with the PEM certificate in FILE.",
         [](Options& o, const QString& v) { return File(v, o.web.certFile); }},
        {"http-key", "FILE", "The private key of --http-cert, in FILE.",
         [](Options& o, const QString& v) { return File(v, o.web.keyFile); }},
        {"http-max-clients", "N", "Web connections at once, 1 to 4096 (default 256).",
         [](Options& o, const QString& v) { return Number(v, 1, 4096, o.web.maxClients); }},
        {"http-max-per-peer", "N", "Web connections from one address, 1 to 4096 (default 16).",
         [](Options& o, const QString& v) { return Number(v, 1, 4096, o.web.maxPerPeer); }},
        {"http-timeout", "SECONDS",
         "Close a web request whose header or body takes longer, 1 to 600 (default 10).",
         [](Options& o, const QString& v) { return Number(v, 1, 600, o.web.requestSeconds); }},
        {"http-idle-timeout", "SECONDS",
         "Close a page's socket silent this long, 2 to 86400 (default 60).",
         [](Options& o, const QString& v) { return Number(v, 2, 86400, o.web.idleSeconds); }},
        {"hash-password", nullptr,
         "Read a password twice from standard input, print its hash for --http-users, exit.",
         [](Options& o, const QString&) {
             // A switch has no value to read, so the argument is ignored. The true after this
             // function is commandLineOnly.
             o.web.hashPassword = true;
             return QString();
         },
         true},
    };
}

QString CheckWebOptions(const WebOptions& options)
{
    // True when just one of the two is given. This comes before the enabled test, so half a pair
    // is refused even with the panel off.
    if (options.certFile.isEmpty() != options.keyFile.isEmpty())
        return QStringLiteral("--http-cert and --http-key go together");
    if (!options.enabled)
        return {};
    // Loopback may go without TLS and users: ":8080" passes here, while "[::]:8080" is every
    // address, not loopback, and goes on to the checks below.
    if (options.address.isLoopback())
        return {};
    const QString where = options.address.toString();
    // Testing the certificate is enough: the pair check above has already ensured that the key is
    // missing or present with it.
    if (options.certFile.isEmpty())
        return QStringLiteral("--http on %1 is reachable from other machines: it needs "
                              "--http-cert and --http-key, so that passwords are not sent "
                              "in the clear")
            .arg(where);
    if (options.usersFile.isEmpty())
        return QStringLiteral("--http on %1 is reachable from other machines: it needs "
                              "--http-users, so that only people who sign in see the K7")
            .arg(where);
    return {};
}

} // namespace gateway
