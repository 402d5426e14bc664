// The Help menu's windows: the program's version and licence with the licences of the
// libraries it runs on, and the user guide (the README shipped beside the program).
#pragma once

#include <QString>
#include <QUrl>

#include <filesystem>

class QDialog;
class QWidget;

namespace mercaro {

// The About text (rich text): name, version, licence, and each library with its licence.
QString AboutText();

// Shows AboutText in a modal box over Parent.
void ShowAbout(QWidget* Parent);

// The user guide shipped with the program found in ProgramFolder: "README.md" in its shipped
// data folder; an empty address when it is not there.
QUrl UserGuideUrl(const std::filesystem::path& ProgramFolder);

// The user guide Guide (a Markdown file) in a window of the program's own, so that it reads
// on a desktop without a viewer for Markdown: its pictures come from the guide's folder, its
// links to the web open in the desktop's browser. Modeless, owned by Parent, sized for
// reading on Parent's screen; GUI thread.
QDialog* ShowUserGuide(QWidget* Parent, const QUrl& Guide);

}  // namespace mercaro
