/*
 * Checks how a serial device's lock file is found and read, and how its holder is described to the
 * user. The lookup tests write lock files into temporary folders and pass those folders in, so the
 * system's own lock folder plays no part.
 */
#include "port_lock.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <unistd.h>

namespace {

TEST(PortLock, TheLockFileOfADeviceIsFoundInTheFirstFolderThatHasIt)
{
    TempFolder empty;
    TempFolder locks;
    // The slash in pts/3 becomes an underscore in the file name. The first line gives the process
    // number, the second the program.
    locks.write("LCK..pts_3", "4711\nmarlisk-cli\nbench\n");
    locks.write("LCK..ttyUSB0", "      4712\n");
    const std::vector<std::string> folders{empty.folder(), locks.folder()};

    const auto pts = findPortLock("/dev/pts/3", folders);
    ASSERT_TRUE(pts);
    EXPECT_EQ(pts->path, locks.file("LCK..pts_3"));
    EXPECT_EQ(pts->pid, 4711);
    EXPECT_EQ(pts->program, "marlisk-cli");

    // A bare name is the device in /dev; the process number alone, padded.
    const auto usb = findPortLock("ttyUSB0", folders);
    ASSERT_TRUE(usb);
    EXPECT_EQ(usb->pid, 4712);

    // Folders that hold locks for other devices give an empty result.
    EXPECT_FALSE(findPortLock("/dev/pts/4", folders));
}

TEST(PortLock, TheMessageNamesTheFileAndTheProcess)
{
    EXPECT_EQ(portHeldText({"/run/lock/LCK..pts_3", 4711, "marlisk-cli", false}),
              "another program holds it (lock file /run/lock/LCK..pts_3, process 4711 marlisk-cli)");
    EXPECT_EQ(portHeldText({"/run/lock/LCK..pts_3", 0, "", false}),
              "another program holds it (lock file /run/lock/LCK..pts_3)");
    EXPECT_EQ(portHeldText({"/run/lock/LCK..pts_3", 4711, "", true}),
              "a lock file left behind by process 4711, which has ended, holds it: remove /run/lock/LCK..pts_3 if "
              "no other program uses the port");
}

TEST(PortLock, AProcessThatRunsIsNotTakenForEnded)
{
    TempFolder locks;
    // The test's own process is sure to be running. The file gives no program name, so the one
    // checked below must come from elsewhere.
    locks.write("LCK..ttyS0", std::to_string(::getpid()) + "\n");
    const auto lock = findPortLock("/dev/ttyS0", {locks.folder()});
    ASSERT_TRUE(lock);
    EXPECT_FALSE(lock->ended);
    EXPECT_FALSE(lock->program.empty()) << "named by the system";
}

}  // namespace
