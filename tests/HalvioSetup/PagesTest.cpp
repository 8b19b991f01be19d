// The installer's pages in this process: their texts and rules, and the screenshots of the
// pages that an installation here never reaches.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <algorithm>
#include <map>

#include "HalvioSetup/Pages.h"
#include "SetupTestUtil.h"
#include "platform/ui/Resources.h"
#include "platform/ui/TextFit.h"

using namespace setuptest;

namespace {

// Opens the installer's pages one at a time without a modal loop, checks their texts and controls,
// and saves a picture of them. A test makes a CSetupApp first, then a page, and hands it to Show
// with its dialog number and a check; Show creates the window, waits for it, runs the check, grabs
// the picture and destroys the window. The pictures go to a screenshots folder beside the test
// program, made on demand. Other tests call the text, space and folder functions directly, with no
// window.
std::string ShotsDir() {
  const std::string dir = QCoreApplication::applicationDirPath().toStdString() + "/screenshots";
  fs::create_directories(dir);
  return dir;
}

// Creates the page without a modal loop, runs `check` on it and saves its screenshot.
template <class Page>
void Show(Page& page, UINT id, const std::function<void(Page&)>& check) {
  ASSERT_TRUE(page.Create(id, nullptr));
  page.ShowWindow(SW_SHOW);
  QWidget* w = page.GetWidget();
  // Grabbing or measuring has to wait until the window system has really shown the window.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
  // Runs before the grab, so the picture shows the page as the check left it, including text that
  // the check typed in.
  check(page);
  // Named after the page's class, so a page shown by several tests keeps the picture of the last
  // one that ran.
  EXPECT_TRUE(w->grab().toImage().save(QString::fromStdString(ShotsDir() + "/HalvioSetup-" + page.ClassName() + ".png")));
  page.DestroyWindow();
}

// Every page an installation shows, each text measured with the font it is drawn with against
// its control: no option, label or button cut.
TEST(SetupPages, NoTextOfAnyPageIsCut) {
  CSetupApp app;
  InstallOptions options;
  options.installDir = "/opt/Halvio";
  options.musicDir = "/opt/Music";
  // Takes the base class, so one check serves all the pages below.
  auto fits = [](CWnd& p) {
    const std::vector<CutText> cut = FindCutTexts(&p);
    EXPECT_TRUE(cut.empty()) << p.GetWindowText() << " cuts:\n" << DescribeCutTexts(cut);
  };
  CWelcomeDialog welcome(nullptr);
  // The page type is spelled out because a lambda's type does not let the compiler deduce the
  // std::function parameter.
  Show<CWelcomeDialog>(welcome, 128, fits);
  CLicenseAgreementDialog licence(nullptr);
  Show<CLicenseAgreementDialog>(licence, 134, fits);
  CCannotProceedDialog refused(nullptr);
  Show<CCannotProceedDialog>(refused, 135, fits);
  ReInstall again(nullptr);
  Show<ReInstall>(again, 139, fits);
  CSelectDirectoryDialog folder(nullptr, &options);
  Show<CSelectDirectoryDialog>(folder, 140, fits);
  CSelectMusic music(nullptr, &options);
  Show<CSelectMusic>(music, 244, fits);
  CSelectZiptables tables(nullptr, &options);
  Show<CSelectZiptables>(tables, 245, fits);
  CTooSmall small(nullptr, "/home", 12.5, 200);
  Show<CTooSmall>(small, 150, fits);
  RebootDialog last(nullptr);
  Show<RebootDialog>(last, 141, fits);
  CCancelDialog cancel(nullptr);
  Show<CCancelDialog>(cancel, 138, fits);
}

TEST(SetupPages, SpaceTextsFollowTheirThresholds) {
  // One and a half times 1073741824 bytes gives 1.5, written with three decimals for GB.
  EXPECT_EQ(FormatSpace(1073741824ull + 1073741824ull / 2), "1.500GB");
  // Exactly one GB still counts as MB, 1073741824 / 1048576 = 1024.0; the switch to GB comes above
  // that value.
  EXPECT_EQ(FormatSpace(1073741824ull), "1024.0MB");
  EXPECT_EQ(FormatSpace(209715200ull), "200.0MB");
  std::string mount;
  // A relative path belongs to no drive: the result is zero bytes and the mount name stays empty.
  EXPECT_EQ(FreeBytesFor("Programs", &mount), 0u);
  EXPECT_TRUE(mount.empty());
  // The folder need not exist; the answer is that of the file system it would be created on, here
  // the root.
  EXPECT_GT(FreeBytesFor("/no/such/folder/below/root", &mount), 0u);
  EXPECT_EQ(mount, "/");
}

TEST(SetupPages, LicenceJoinsItsParts) {
  const std::string text = CLicenseAgreementDialog::LicenseText();
  // rfind with position 0 tests just the start of the text, so this asks whether the licence
  // begins with strings 2 and 3, a blank line between them.
  EXPECT_EQ(text.rfind(LoadStringResource(2) + "\r\n\r\n" + LoadStringResource(3), 0), 0u);
  // Parts 15 and 16 are joined by a single line break, unlike 16 and 17, which have a blank line
  // between them.
  EXPECT_NE(text.find(LoadStringResource(15) + "\r\n" + LoadStringResource(16) + "\r\n\r\n" + LoadStringResource(17)),
            std::string::npos);
  // The text ends with string 21 itself, with no line break after it.
  EXPECT_EQ(text.substr(text.size() - LoadStringResource(21).size()), LoadStringResource(21));
}

TEST(SetupPages, WarningPagesShowTheirTexts) {
  CSetupApp app;
  CTooSmall small(nullptr, "/home", 12.5, 200);
  Show<CTooSmall>(small, 150, [](CTooSmall& p) {
    // The free space given as 12.5 keeps its decimal, while the required 200 below is shown
    // without one.
    EXPECT_EQ(p.GetDlgItemText(1091), " WARNING:\n Your largest drive is /home, and it only has 12.5M of free space.");
    EXPECT_NE(p.GetDlgItemText(1060).find("requires 200M of free disk space"), std::string::npos);
    EXPECT_FALSE(p.GetDlgItem(IDC_BACK)->IsWindowVisible());
  });
  CWrongOS wrong(nullptr);
  Show<CWrongOS>(wrong, 151, [](CWrongOS& p) { EXPECT_EQ(p.GetDlgItemText(IDOK), "Finish"); });
  InstallOptions options;
  options.installDir = "/opt/Halvio";
  CSelectDirectoryDialog folder(nullptr, &options);
  Show<CSelectDirectoryDialog>(folder, 140, [](CSelectDirectoryDialog& p) {
    // The box shows the parent of /opt/Halvio, as the page adds the program's own folder itself.
    EXPECT_EQ(p.GetDlgItemText(1080), "/opt");
    // A folder without a drive: no space to show, and no Next.
    p.SetDlgItemText(1080, "relative/folder");
    // Called by hand so that the page reads the new text at once, without relying on a
    // notification from the box.
    p.OnChange();
    EXPECT_EQ(p.GetDlgItemText(1083), "Space required:");
    EXPECT_EQ(p.GetDlgItemText(1051), "");
    EXPECT_FALSE(p.GetDlgItem(IDOK)->IsWindowEnabled());
    p.SetDlgItemText(1080, "/tmp");
    p.OnChange();
    // An absolute folder brings the required space back after the relative one had emptied the
    // page's figures.
    EXPECT_EQ(p.GetDlgItemText(1050), "200.0MB");
  });
}

// The installer's text and folder boxes show their light edit pattern, not black; the
// folder page adds one "Halvio" to the chosen folder, never a second; the last page says what
// it starts.
TEST(SetupPages, TextBoxesAreLightTheProgramFolderNestsOnceAndTheLastPageSaysWhatItStarts) {
  CSetupApp app;
  // The colour most of a box shows.
  auto mostOf = [](CWnd& page, UINT id) {
    // Lets pending layout and paint events finish before the box is grabbed.
    QCoreApplication::processEvents();
    const QImage image = page.GetDlgItem(static_cast<int>(id))->GetWidget()->grab().toImage();
    // Counts pixels by colour, leaving out two at each edge so the frame does not take part. Text
    // covers less than its background, so the highest count is the background's. The box must be
    // larger than four pixels each way, or there is nothing to count.
    std::map<QRgb, int> counts;
    for (int y = 2; y < image.height() - 2; ++y)
      for (int x = 2; x < image.width() - 2; ++x) ++counts[image.pixel(x, y)];
    return QColor(std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first);
  };
  const QColor paper("#FFFBF0");
  CWelcomeDialog welcome(nullptr);
  Show<CWelcomeDialog>(welcome, 128, [&](CWelcomeDialog& p) {
    EXPECT_EQ(mostOf(p, 1033), paper);
    EXPECT_EQ(p.GetDlgItemText(1033).find("restart"), std::string::npos) << p.GetDlgItemText(1033);
  });
  CLicenseAgreementDialog licence(nullptr);
  Show<CLicenseAgreementDialog>(licence, 134, [&](CLicenseAgreementDialog& p) { EXPECT_EQ(mostOf(p, 1033), paper); });
  InstallOptions options;
  options.installDir = "/opt/Halvio";
  options.musicDir = "/opt/Music";
  CSelectDirectoryDialog folder(nullptr, &options);
  Show<CSelectDirectoryDialog>(folder, 140, [&](CSelectDirectoryDialog& p) { EXPECT_EQ(mostOf(p, 1080), paper); });
  CSelectMusic music(nullptr, &options);
  Show<CSelectMusic>(music, 244, [&](CSelectMusic& p) { EXPECT_EQ(mostOf(p, 1052), paper); });
  RebootDialog last(nullptr);
  Show<RebootDialog>(last, 141, [&](RebootDialog& p) {
    EXPECT_EQ(p.GetDlgItemText(1046), "Yes, I want to start Halvio\u2122 now.");
    EXPECT_EQ(p.GetDlgItemText(1047), "No, I will start Halvio\u2122 later.");
    for (UINT id : {IDC_TITLE, 1068u, 1069u}) EXPECT_EQ(p.GetDlgItemText(static_cast<int>(id)).find("restart"), std::string::npos);
    EXPECT_NE(p.GetDlgItemText(1068).find("monitor"), std::string::npos);
  });

  // Pairs of chosen and resulting folder. A trailing slash makes no difference, and .. is resolved
  // before the last name is looked at, so /opt/Halvio/../apps becomes /opt/apps and gets Halvio
  // added. The comparison minds case: /opt/halvio is another folder and gets its own Halvio. The
  // root gives /Halvio with a single slash.
  const std::pair<const char*, const char*> folders[] = {{"/opt", "/opt/Halvio"},
                                                         {"/opt/", "/opt/Halvio"},
                                                         {"/opt/Halvio", "/opt/Halvio"},
                                                         {"/opt/Halvio/", "/opt/Halvio"},
                                                         {"/opt/Halvio/../apps", "/opt/apps/Halvio"},
                                                         {"/opt/halvio", "/opt/halvio/Halvio"},
                                                         {"/", "/Halvio"}};
  for (auto [chosen, installed] : folders) EXPECT_EQ(ProgramFolderIn(chosen), installed) << chosen;
}

}  // namespace
