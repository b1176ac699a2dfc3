#include "spooler/printers_conf_scan.h"

#include <string>

#include <gtest/gtest.h>

#include "support/process.h"

namespace zorv {
namespace {

// Scans printers.conf content for a queue and returns "backend|fifoPath".
std::string scanFor(const std::string& queue, const std::string& printersConf) {
  test::TempDir dir;
  test::writeFile(dir.file("printers.conf"), printersConf);
  SpoolerColumns columns;
  copyText(columns[foldedQueueName(queue)].fifoPath, "               ");
  EXPECT_EQ(scanSpoolerConfig(printersConfPath(dir.path() + "/"), columns), 0);
  const DeviceUriParts& parts = columns[foldedQueueName(queue)];
  return std::string(parts.backend.view()) + "|" + std::string(parts.fifoPath.view());
}

constexpr const char* kUntouched = "|               ";

TEST(SpoolerScan, DeviceUriOfTheMatchingBlock) {
  EXPECT_EQ(scanFor("Q2", "<Printer Q1>\nDeviceURI usb:/dev/usb/lp0\n</Printer>\n"
                          "<Printer Q2>\nDeviceURI parallel:/dev/lp0\n</Printer>\n"),
            "parallel|/dev/lp0");
  EXPECT_EQ(scanFor("Q3", "<Printer Q1>\nDeviceURI usb:/dev/usb/lp0\n</Printer>\n"), kUntouched);
}

TEST(SpoolerScan, LinesOutsideAMatchingBlockChangeNothing) {
  EXPECT_EQ(scanFor("Q1", "DeviceURI usb:/dev/x\n<Printer Q1\nDeviceURI usb:/dev/y\n</Printer>\n"), kUntouched);
  // Comments neither end a block nor count.
  EXPECT_EQ(scanFor("Q1", "<Printer Q1>\n# </Printer>\n#DeviceURI a:b\nDeviceURI zorv:/run/q1.fifo\n</Printer>\n"),
            "zorv|/run/q1.fifo");
}

TEST(SpoolerScan, LaterDeviceUriReplacesBothFieldsWhole) {
  EXPECT_EQ(scanFor("Q1", "<Printer Q1>\nDeviceURI parallel:/dev/lp0/long\nDeviceURI u:/x\n</Printer>\n"), "u|/x");
}

TEST(SpoolerScan, DefaultPrinterBlockEndsAtItsOwnClosingTag) {
  EXPECT_EQ(scanFor("Q1", "<DefaultPrinter Q1>\nDeviceURI zorv:/run/q1\n</DefaultPrinter>\n"
                          "<Printer Q2>\nDeviceURI parallel:/dev/lp0\n</Printer>\n"),
            "zorv|/run/q1");
}

// One pass fills every queue asked about, each as a scan of its own would.
TEST(SpoolerScan, OnePassFillsEveryQueue) {
  test::TempDir dir;
  test::writeFile(dir.file("printers.conf"), "<Printer Q1>\nDeviceURI usb:/dev/usb/lp0\n<Printer Q2>\n"
                                             "DeviceURI a:/x\n</Printer>\n<DefaultPrinter q3>\nDeviceURI b:/y\n"
                                             "</DefaultPrinter>\n<Printer Q4>\nDeviceURI c:/z\n</Printer>\n");
  SpoolerColumns columns;
  for (const char* queue : {"q1", "Q2", "Q3", "Q5"}) columns[foldedQueueName(queue)];
  ASSERT_EQ(scanSpoolerConfig(dir.file("printers.conf"), columns), 0);
  struct Row {
    const char* queue;
    const char* backend;
    const char* fifoPath;
  };
  // Q1's block is still open when Q2's opens: its DeviceURI lines are Q1's too.
  for (const Row& row : {Row{"q1", "a", "/x"}, Row{"q2", "a", "/x"}, Row{"q3", "b", "/y"}, Row{"q5", "", ""}}) {
    EXPECT_EQ(columns[row.queue].backend.view(), row.backend) << row.queue;
    EXPECT_EQ(columns[row.queue].fifoPath.view(), row.fifoPath) << row.queue;
  }
  EXPECT_EQ(columns.count("q4"), 0u);
}

TEST(SpoolerScan, UriWithoutColonIsAllBackend) {
  EXPECT_EQ(scanFor("Q1", "<Printer Q1>\nDeviceURI nocolon\n</Printer>\n"), "nocolon|");
}

TEST(SpoolerScan, PasswordIsNeverShown) {
  EXPECT_EQ(scanFor("Q1", "<Printer Q1>\nDeviceURI smb://user:secret@host/queue\n</Printer>\n"),
            "smb|//user@host/queue");
  EXPECT_EQ(withoutPassword("//user@host/q"), "//user@host/q");
  EXPECT_EQ(withoutPassword("//host:631/q"), "//host:631/q");
  EXPECT_EQ(withoutPassword("//u:p@host:631/a@b:c"), "//u@host:631/a@b:c");
  EXPECT_EQ(withoutPassword("/dev/lp0"), "/dev/lp0");
  // Wrapped inside another backend's path, and cut inside the authority.
  EXPECT_EQ(withoutPassword("/1/3/5/smb://alice:secret@host/q"), "/1/3/5/smb://alice@host/q");
  EXPECT_EQ(withoutPassword("/1/smb://a:b@h/q/ipp://c:d@e/f"), "/1/smb://a@h/q/ipp://c@e/f");
  EXPECT_EQ(withoutPassword("/1/3/5/smb://alice:secr", UriText::Cut), "/1/3/5/smb://alice");
  EXPECT_EQ(withoutPassword("/a//b:c@d/e"), "/a//b:c@d/e");
}

TEST(SpoolerScan, FileNameFromTheSetting) {
  EXPECT_EQ(printersConfPath(""), "/etc/cups/printers.conf");
  EXPECT_EQ(printersConfPath("/srv/cups"), "/srv/cups/printers.conf");
  EXPECT_EQ(printersConfPath("/srv/cups/"), "/srv/cups/printers.conf");
}

}  // namespace
}  // namespace zorv
