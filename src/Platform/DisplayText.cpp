#include "Platform/DisplayText.h"

#include <QLabel>
#include <QMessageBox>

namespace {

constexpr QChar ellipsis(0x2026);

QString cut(QString text, qsizetype maxLength) {
    if (text.size() <= maxLength)
        return text;
    qsizetype end = std::max<qsizetype>(0, maxLength - 1);
    // Never between the two halves of a surrogate pair.
    if (end > 0 && text.at(end - 1).isHighSurrogate())
        --end;
    text.truncate(end);
    return text + ellipsis;
}

QString withoutControls(const QString& text, qsizetype maxLength, bool keepLineBreaks) {
    // Only what can be shown is cleaned: a huge text is cut first (with room for the ellipsis).
    QString result = text.left(maxLength + 1);
    for (QChar& c : result) {
        if (keepLineBreaks && c == QLatin1Char('\n'))
            continue;
        const auto category = c.category();
        if (category == QChar::Other_Control || category == QChar::Separator_Line ||
            category == QChar::Separator_Paragraph)
            c = QLatin1Char(' ');
    }
    return cut(std::move(result), maxLength);
}

} // namespace

QString DisplayText::line(const QString& text, qsizetype maxLength) {
    return withoutControls(text, maxLength, false);
}

QString DisplayText::block(const QString& text, qsizetype maxLength) {
    return withoutControls(text, maxLength, true);
}

void DisplayText::makePlain(QMessageBox& box) {
    box.setTextFormat(Qt::PlainText);
    for (const char* name : {"qt_msgbox_label", "qt_msgbox_informativelabel"})
        if (auto* label = box.findChild<QLabel*>(QLatin1String(name))) {
            label->setTextFormat(Qt::PlainText);
            label->setOpenExternalLinks(false);
        }
}
