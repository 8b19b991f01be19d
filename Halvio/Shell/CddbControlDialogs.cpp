/*
 * Shows the CD lookup's questions as modal Qt dialogs and hands the answers back through the
 * caller's structures or a return value. Each call first checks that it runs on the window thread
 * and otherwise returns a fallback without creating a widget. It then builds a Box, adds rows and
 * widgets, runs it, and copies the input back only after OK. A cancelled dialog thus leaves the
 * caller's data as it was.
 */
#include "Halvio/Shell/CddbControlDialogs.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTableWidget>
#include <QThread>
#include <QVBoxLayout>
#include <memory>

#include "platform/ui/Wnd.h"

using platform::net::CddbDisc;

namespace {

// Texts from the server and the user are shown and taken as plain text, of a sane length.
constexpr int kMaxText = 255;

QString Q(const std::string& text) { return QString::fromStdString(text); }
// The cut counts UTF-16 units before the conversion to UTF-8, so the resulting string can be
// longer than 255 bytes. Table cells have no length limit of their own and rely on this one.
std::string S(const QString& text) { return text.left(kMaxText).toStdString(); }

// A worker thread asks (a lookup of its own): no user can answer there, the caller's
// fallback holds.
bool OnWindowThread() { return qApp && QThread::currentThread() == qApp->thread(); }

// A modal dialog over the owner window, with OK and Cancel (or Close alone).
class Box {
 public:
  Box(HWND owner, const char* name, const char* title, bool closeOnly = false) {
    CWnd* w = owner ? CWnd::FromHandle(owner) : nullptr;
    dialog_ = std::make_unique<QDialog>(w ? w->GetWidget() : nullptr);
    dialog_->setObjectName(name);
    dialog_->setWindowTitle(title);
    layout_ = new QVBoxLayout(dialog_.get());
    form_ = new QFormLayout;
    layout_->addLayout(form_);
    // Close has the reject role, so a Box with closeOnly set ends through rejected and Run returns
    // false.
    buttons_ = new QDialogButtonBox(closeOnly ? QDialogButtonBox::Close : QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QObject::connect(buttons_, &QDialogButtonBox::accepted, dialog_.get(), &QDialog::accept);
    QObject::connect(buttons_, &QDialogButtonBox::rejected, dialog_.get(), &QDialog::reject);
  }
  QLineEdit* Field(const char* label, const std::string& text) {
    auto* edit = new QLineEdit(Q(text));
    edit->setMaxLength(kMaxText);
    form_->addRow(label, edit);
    return edit;
  }
  void Text(const char* label, const std::string& text) {
    auto* value = new QLabel(Q(text));
    // Without this QLabel guesses the format and would render text that looks like markup as rich
    // text.
    value->setTextFormat(Qt::PlainText);
    form_->addRow(label, value);
  }
  void Add(QWidget* w) { layout_->addWidget(w); }
  bool Run() {
    // The buttons go in last to sit below everything else, so all fields and widgets must be added
    // before Run.
    layout_->addWidget(buttons_);
    return dialog_->exec() == QDialog::Accepted;
  }

 private:
  std::unique_ptr<QDialog> dialog_;
  QVBoxLayout* layout_;
  QFormLayout* form_;
  QDialogButtonBox* buttons_;
};

// The disc's tracks: number, title and artist, editable or not.
QTableWidget* TrackTable(const CddbDisc& disc, bool editable) {
  auto* table = new QTableWidget(static_cast<int>(disc.tracks.size()), 2);
  table->setObjectName("tracks");
  table->setHorizontalHeaderLabels({"Title", "Artist"});
  table->horizontalHeader()->setStretchLastSection(true);
  for (std::size_t i = 0; i < disc.tracks.size(); ++i) {
    const int row = static_cast<int>(i);
    table->setVerticalHeaderItem(row, new QTableWidgetItem(QString::number(row + 1)));
    table->setItem(row, 0, new QTableWidgetItem(Q(disc.tracks[i].title)));
    table->setItem(row, 1, new QTableWidgetItem(Q(disc.tracks[i].artist)));
  }
  if (!editable) table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  return table;
}

}  // namespace

bool CddbControlDialogs::Register(HWND owner, platform::net::CddbUserInfo& user) {
  if (!OnWindowThread()) return false;
  Box box(owner, "CddbRegisterDialog", "CDDB Registration");
  QLineEdit* name = box.Field("User name:", user.userName);
  QLineEdit* email = box.Field("E-mail:", user.email);
  QLineEdit* zip = box.Field("ZIP code:", user.zip);
  // A name made only of spaces counts as empty and is treated like Cancel, leaving user untouched.
  // The e-mail and ZIP code may stay blank.
  if (!box.Run() || name->text().trimmed().isEmpty()) return false;
  user.userName = S(name->text().trimmed());
  user.email = S(email->text().trimmed());
  user.zip = S(zip->text().trimmed());
  return true;
}

// Returns an index into matches, or -1 when the user cancels or there is nothing to choose.
int CddbControlDialogs::ChooseMatch(HWND owner, const std::vector<CddbDisc>& matches) {
  // Off the window thread the first match is taken, as with "use the first match".
  if (!OnWindowThread()) return matches.empty() ? -1 : 0;
  Box box(owner, "CddbMatchDialog", "Choose the CD");
  box.Text("", "Several CDs match the one in the drive. Choose yours:");
  auto* list = new QListWidget;
  list->setObjectName("matches");
  for (const CddbDisc& d : matches) list->addItem(Q(d.artist + " / " + d.title));
  // With the first row preselected, pressing OK at once returns 0.
  if (!matches.empty()) list->setCurrentRow(0);
  box.Add(list);
  if (!box.Run()) return -1;
  const int row = list->currentRow();
  // An empty list has current row -1, so OK then also means no choice.
  return row >= 0 && row < static_cast<int>(matches.size()) ? row : -1;
}

bool CddbControlDialogs::EditDisc(HWND owner, CddbDisc& disc) {
  if (!OnWindowThread()) return false;
  Box box(owner, "CddbDiscDialog", "CDDB Disc Information");
  QLineEdit* artist = box.Field("Artist:", disc.artist);
  QLineEdit* title = box.Field("Title:", disc.title);
  QLineEdit* year = box.Field("Year:", disc.year);
  QLineEdit* genre = box.Field("Genre:", disc.genreId);
  QTableWidget* tracks = TrackTable(disc, true);
  box.Add(tracks);
  if (!box.Run()) return false;
  // These texts are cut to length but, unlike those in Register, not trimmed.
  disc.artist = S(artist->text());
  disc.title = S(title->text());
  disc.year = S(year->text());
  disc.genreId = S(genre->text());
  for (std::size_t i = 0; i < disc.tracks.size(); ++i) {
    const int row = static_cast<int>(i);
    // A cell without an item gives null, and the track then keeps its old text. The dialog edits
    // texts only, so the number of tracks stays the same.
    if (QTableWidgetItem* t = tracks->item(row, 0)) disc.tracks[i].title = S(t->text());
    if (QTableWidgetItem* a = tracks->item(row, 1)) disc.tracks[i].artist = S(a->text());
  }
  return true;
}

// A null disc is allowed and shows a notice instead of the details. The result of Run is ignored
// because there is nothing to accept.
void CddbControlDialogs::MusicBrowser(HWND owner, const CddbDisc* disc) {
  if (!OnWindowThread()) return;
  Box box(owner, "CddbBrowserDialog", "CDDB Music Browser", true);
  if (!disc) {
    box.Text("", "No information about this CD.");
  } else {
    box.Text("Artist:", disc->artist);
    box.Text("Title:", disc->title);
    box.Text("Year:", disc->year);
    box.Add(TrackTable(*disc, false));
  }
  box.Run();
}

void InstallCddbControlDialogs() { platform::net::SetCddbDialogs(std::make_shared<CddbControlDialogs>()); }
