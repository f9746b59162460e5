#pragma once

#include <QString>

class QMessageBox;

// Text that comes from outside (a server, a feed, a device, a file name) on its way to a widget:
// cut to a length that lays out at once, and shown as it stands, never as markup.
class DisplayText {
public:
    // Room for any real version, device or file name on one line.
    static constexpr qsizetype lineLength = 200;
    // Room for a server's message or a release's notes.
    static constexpr qsizetype blockLength = 4000;

    // One line: line breaks, tabs and other control characters become spaces; longer than
    // `maxLength` characters, it ends in an ellipsis at that length.
    static QString line(const QString& text, qsizetype maxLength = lineLength);
    // Several lines: control characters other than the line break become spaces; cut as line().
    static QString block(const QString& text, qsizetype maxLength = blockLength);

    // Sets the message and the informative text of `box` to plain text. Each has its own label,
    // and Qt guesses rich text for both otherwise; the informative label exists only once that
    // text is set, so call this after setInformativeText().
    static void makePlain(QMessageBox& box);
};
