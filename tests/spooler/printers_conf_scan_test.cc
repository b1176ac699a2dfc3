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
  DeviceUriParts parts;
  copyText(parts.fifoPath, "               ");
  scanSpoolerConfig(printersConfPath(dir.path() + "/"), queue, parts);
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
}

TEST(SpoolerScan, FileNameFromTheSetting) {
  EXPECT_EQ(printersConfPath(""), "/etc/cups/printers.conf");
  EXPECT_EQ(printersConfPath("/srv/cups"), "/srv/cups/printers.conf");
  EXPECT_EQ(printersConfPath("/srv/cups/"), "/srv/cups/printers.conf");
}

}  // namespace
}  // namespace zorv
