#include "RecordArguments.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>

namespace {

struct Options {
    QCommandLineOption list{QStringLiteral("list"),
                            QStringLiteral("List the displays, cameras and microphones.")};
    QCommandLineOption seconds{QStringLiteral("seconds"), QStringLiteral("Record for <n> seconds."),
                               QStringLiteral("n")};
    QCommandLineOption display{QStringLiteral("display"),
                               QStringLiteral("The display to record (default: preferred)."),
                               QStringLiteral("id")};
    QCommandLineOption camera{QStringLiteral("camera"),
                              QStringLiteral("The camera to record (default: preferred)."),
                              QStringLiteral("id")};
    QCommandLineOption microphone{QStringLiteral("microphone"),
                                  QStringLiteral("The microphone to record (default: preferred)."),
                                  QStringLiteral("id")};
    QCommandLineOption output{
        QStringLiteral("output"),
        QStringLiteral(
            "The new bundle directory (default: a new .mivolt in the temporary directory)."),
        QStringLiteral("dir")};
    QCommandLineOption repair{
        QStringLiteral("repair"),
        QStringLiteral("Finish the bundle <dir> of a recording that did not end cleanly (the "
                       "process was killed, the machine lost power); may be given again."),
        QStringLiteral("dir")};
    QCommandLineOption permissions{
        QStringLiteral("permissions"),
        QStringLiteral("Show the four permissions a recording needs, and why one is missing.")};
    QCommandLineOption requestScreenRecording{
        QStringLiteral("request-screen-recording"),
        QStringLiteral("Ask for the Screen Recording permission (on Wayland: the desktop's "
                       "screen-sharing dialog) and show the answer.")};
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")},
                            QStringLiteral("Show this help.")};
    QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")},
                               QStringLiteral("Show the version.")};

    void addTo(QCommandLineParser& parser) const {
        parser.setApplicationDescription(
            QStringLiteral("Records a display, a camera and a microphone into a recording bundle, "
                           "and prints the bundle's path."));
        parser.addOptions({list, permissions, requestScreenRecording, seconds, display, camera,
                           microphone, output, repair, help, version});
    }
};

RecordArguments invalid(const QString& error) {
    RecordArguments a;
    a.error = error;
    return a;
}

} // namespace

RecordArguments RecordArguments::parse(const QStringList& arguments) {
    const Options o;
    QCommandLineParser parser;
    o.addTo(parser);
    if (!parser.parse(arguments))
        return invalid(parser.errorText());
    RecordArguments a;
    if (parser.isSet(o.help)) {
        a.action = Action::help;
        return a;
    }
    if (parser.isSet(o.version)) {
        a.action = Action::version;
        return a;
    }
    // An option given twice is a script's mistake: neither value is silently the one that counts.
    for (const QCommandLineOption* option :
         {&o.seconds, &o.display, &o.camera, &o.microphone, &o.output, &o.list, &o.permissions,
          &o.requestScreenRecording}) {
        const QString name = option->names().constFirst();
        const qsizetype given = option->valueName().isEmpty()
                                    ? arguments.count(QStringLiteral("--") + name)
                                    : parser.values(*option).size();
        if (given > 1)
            return invalid(QStringLiteral("--%1 is given more than once").arg(name));
    }
    if (!parser.positionalArguments().isEmpty())
        return invalid(
            QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().first()));
    const int actions = int(parser.isSet(o.list)) + int(parser.isSet(o.permissions)) +
                        int(parser.isSet(o.requestScreenRecording)) + int(parser.isSet(o.seconds)) +
                        int(parser.isSet(o.repair));
    if (actions != 1)
        return invalid(QStringLiteral("give one of --list, --permissions, "
                                      "--request-screen-recording, --seconds N or --repair DIR "
                                      "(see --help)"));
    if (parser.isSet(o.permissions)) {
        a.action = Action::permissions;
        return a;
    }
    if (parser.isSet(o.requestScreenRecording)) {
        a.action = Action::requestScreenRecording;
        return a;
    }

    if (parser.isSet(o.list)) {
        a.action = Action::list;
        return a;
    }
    if (parser.isSet(o.repair)) {
        a.bundles = parser.values(o.repair);
        if (a.bundles.contains(QString()))
            return invalid(QStringLiteral("--repair needs a bundle directory"));
        a.action = Action::repair;
        return a;
    }

    bool ok = false;
    const QString seconds = parser.value(o.seconds);
    a.seconds = seconds.toDouble(&ok);
    // QString::toDouble() skips white space around the number; a value with any is not one.
    if (!ok || seconds.trimmed() != seconds || !(a.seconds > 0) || a.seconds > 24 * 3600)
        return invalid(QStringLiteral("--seconds needs a positive number of seconds, got \"%1\"")
                           .arg(parser.value(o.seconds)));
    if (parser.isSet(o.display)) {
        const quint32 id = parser.value(o.display).toUInt(&ok);
        if (!ok)
            return invalid(QStringLiteral("--display needs a display id (see --list), got \"%1\"")
                               .arg(parser.value(o.display)));
        a.displayID = id;
    }
    // An empty id would silently mean "the preferred one": a script's unset variable, not a choice.
    for (const auto& [option, value] :
         {std::pair{&o.camera, &a.cameraID}, std::pair{&o.microphone, &a.microphoneID},
          std::pair{&o.output, &a.output}}) {
        *value = parser.value(*option);
        if (parser.isSet(*option) && value->isEmpty())
            return invalid(QStringLiteral("--%1 needs a value (see --help)")
                               .arg(option->names().constFirst()));
    }
    if (a.output.contains(u'\n') || a.output.contains(u'\r'))
        return invalid(QStringLiteral("--output must not contain a line break (the bundle's path "
                                      "is printed as one line)"));
    if (!a.output.isEmpty() && QDir::cleanPath(a.output) == u"/")
        return invalid(QStringLiteral("--output needs a new folder for the bundle, not \"/\""));
    a.action = Action::record;
    return a;
}

QString RecordArguments::helpText() {
    const Options o;
    QCommandLineParser parser;
    o.addTo(parser);
    return parser.helpText();
}

QString RecordArguments::versionText() {
    return QStringLiteral("mivolt-record %1").arg(QStringLiteral(MIVOLT_VERSION));
}
