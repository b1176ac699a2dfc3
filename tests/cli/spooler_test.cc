// The listing's Backend and FIFO path columns, read from the printers.conf
// that the private scheduler itself wrote.
#include "cli/cli_fixture.h"

namespace zorv::test {
namespace {

class SpoolerColumnsTest : public CliTest {};

TEST_F(SpoolerColumnsTest, EachEntryShowsItsQueuesDeviceUri) {
  // Q1 is the scheduler's default queue, written as a <DefaultPrinter> block.
  writeConf(configWith(cupsRoot(), "<Printer Q1>\nDevicePath /dev/usb/lp1\n</Printer>\n"
                                   "<Printer Q2>\nDevicePath /dev/usb/lp2\n</Printer>\n"
                                   "<Printer Q3>\nDevicePath /dev/usb/lp3\n</Printer>\n"));
  const RunResult result = run({});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, kUsage + listing(cupsRoot(), "None", 59787,
                                        {{"Q1", "zorv", "/var/run/zorv/Q1.fifo", "/dev/usb/lp1", ""},
                                         {"Q2", "parallel", "/dev/lp0", "/dev/usb/lp2", ""},
                                         {"Q3", "usb", "//Zorv/ZPR4410", "/dev/usb/lp3", ""}}));
}

TEST_F(SpoolerColumnsTest, ConfigPathWithoutTrailingSlash) {
  std::string root = cupsRoot();
  root.pop_back();
  writeConf(configWith(root, "<Printer Q2>\nDevicePath /dev/usb/lp2\n</Printer>\n"));
  EXPECT_EQ(run({"-o", "x"}).out,
            listing(root, "None", 59787, {{"Q2", "parallel", "/dev/lp0", "/dev/usb/lp2", ""}}));
}

TEST_F(SpoolerColumnsTest, PasswordInADeviceUriIsNeverPrinted) {
  CupsScheduler::shared().addQueue("Secret", "smb://user:hunter2@winhost/queue");
  writeConf(configWith(cupsRoot(), "<Printer Secret>\nDevicePath /dev/s\n</Printer>\n"));
  const RunResult result = run({"-o", "x"});
  EXPECT_EQ(result.out, listing(cupsRoot(), "None", 59787, {{"Secret", "smb", "//user@winhost/queue", "/dev/s", ""}}));
  EXPECT_EQ(result.out.find("hunter2"), std::string::npos);
}

}  // namespace
}  // namespace zorv::test
