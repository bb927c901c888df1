/*
 * These tests drive the named shared memory and named events of the platform layer through its
 * public calls, and look at the files behind them under /dev/shm. The fixture gives each test its
 * own pair of random names and removes both objects afterwards. A writer creates a block or event,
 * a second handle opens it by name, and the results are compared. Some tests plant, alter or
 * replace the backing file directly to see which objects an open refuses.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "core/UPlatform.h"

namespace fennrow::platform {
namespace {

// A fresh GUID-style suffix per test, so parallel runs never meet.
std::string Suffix() {
  unsigned char r[8];
  EXPECT_TRUE(RandomBytes(r, sizeof r));
  char text[64];
  std::snprintf(text, sizeof text, "{%02X%02X%02X%02X-0000-4000-8000-%02X%02X%02X%02X0000}", r[0], r[1], r[2], r[3],
                r[4], r[5], r[6], r[7]);
  return text;
}

// The file the layer keeps a "Local\" object in.
std::string ShmFile(const std::string& localName) {
  // The six characters dropped are "Local\", so for user 1000 the name "Local\X" gives
  // /dev/shm/fennrow-1000-X. A name shorter than six characters would make substr throw.
  return "/dev/shm/fennrow-" + std::to_string(::geteuid()) + "-" + localName.substr(6);
}

class TIpc : public ::testing::Test {
protected:
  // The results are ignored because a test may have removed its objects already or never created
  // one of them.
  void TearDown() override {
    (void)RemoveSharedMemory(m_Map);
    (void)RemoveNamedEvent(m_Event);
  }
  const std::string m_Map = "Local\\FWDATA_Map_" + Suffix();
  const std::string m_Event = "Local\\FWDATA_Event_" + Suffix();
};

TEST_F(TIpc, HandsABlockToAReadOnlyViewInWholePages) {
  std::unique_ptr<ISharedMemory> writer;
  ASSERT_TRUE(CreateSharedMemory(m_Map, 100, writer));
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  EXPECT_EQ(writer->Size(), page);
  const char payload[] = "\x05\0\0\0hello";
  // Nine bytes are four of prefix and five of "hello", without the terminator. The prefix holds
  // zeros, so the comparison below passes the length explicitly instead of stopping at the first
  // zero.
  std::memcpy(writer->MutableData(), payload, 9);

  std::unique_ptr<ISharedMemory> reader;
  ASSERT_TRUE(OpenSharedMemoryReadOnly(m_Map, reader));
  EXPECT_EQ(reader->Size(), page);
  EXPECT_EQ(reader->MutableData(), nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(reader->Data()), 9), std::string(payload, 9));

  struct stat st{};
  ASSERT_EQ(::stat(ShmFile(m_Map).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(CreateSharedMemory(m_Map, 100, writer).Code, oserr::AlreadyExists);
  ASSERT_TRUE(RemoveSharedMemory(m_Map));
  EXPECT_EQ(OpenSharedMemoryReadOnly(m_Map, reader).Code, oserr::FileNotFound);
}

TEST_F(TIpc, RefusesNamesThatWouldLeaveTheUsersNamespace) {
  std::unique_ptr<ISharedMemory> shm;
  for (const std::string name : {"Local\\a/b", "Local\\..\\x", "Global\\FWDATA_Map_x", "Local\\"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(CreateSharedMemory(name, 10, shm).Code, oserr::InvalidName);
    EXPECT_EQ(OpenSharedMemoryReadOnly(name, shm).Code, oserr::InvalidName);
  }
}

TEST_F(TIpc, RejectsObjectsThatAreNotOwnerOnlyOrNotOurs) {
  // Plant objects under the names the layer would use, as another program might.
  const std::string file = ShmFile(m_Map);
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, 4096), 0);
  ::close(fd);
  std::unique_ptr<ISharedMemory> shm;
  // This open must succeed first: it shows that the planted file is acceptable as it stands, so
  // the refusals below come from the mode or the owner alone.
  ASSERT_TRUE(OpenSharedMemoryReadOnly(m_Map, shm));
  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  EXPECT_EQ(OpenSharedMemoryReadOnly(m_Map, shm).Code, oserr::AccessDenied);
  ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
  // Only root can give a file away. Root also passes ordinary permission checks, so a refusal here
  // has to come from comparing the owner.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(file.c_str(), 12345, 12345), 0);
    EXPECT_EQ(OpenSharedMemoryReadOnly(m_Map, shm).Code, oserr::AccessDenied);
  }
  ::unlink(file.c_str());
  ASSERT_EQ(::symlink("/etc/passwd", file.c_str()), 0);
  EXPECT_FALSE(OpenSharedMemoryReadOnly(m_Map, shm)) << "never through a link";
  ::unlink(file.c_str());

  std::unique_ptr<INamedEvent> event;
  ASSERT_TRUE(CreateNamedEvent(m_Event, event));
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(ShmFile(m_Event).c_str(), 12345, 12345), 0);
    EXPECT_EQ(OpenNamedEvent(m_Event, event).Code, oserr::AccessDenied);
  }
}

TEST_F(TIpc, AnEventSetInAnotherProcessReleasesTheWaiter) {
  std::unique_ptr<INamedEvent> event;
  ASSERT_TRUE(CreateNamedEvent(m_Event, event));
  std::unique_ptr<INamedEvent> second;
  EXPECT_EQ(CreateNamedEvent(m_Event, second).Code, oserr::AlreadyExists);
  std::unique_ptr<INamedEvent> waiter;
  ASSERT_TRUE(OpenNamedEvent(m_Event, waiter));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(waiter->Wait(50));
  // The bound is 45 ms for a 50 ms wait, which leaves room for timer rounding.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(45));

  pid_t pid = ::fork();
  if (pid == 0) {
    std::unique_ptr<INamedEvent> child;
    // _exit ends the child here, so it never returns into the test runner or runs TearDown, which
    // would remove the parent's event.
    _exit(OpenNamedEvent(m_Event, child) && child->Set() ? 0 : 1);
  }
  EXPECT_TRUE(waiter->Wait(10000));
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(waiter->Wait(0)) << "a wait consumes the signal";

  ASSERT_TRUE(waiter->Set());
  ASSERT_TRUE(waiter->Set());
  EXPECT_TRUE(waiter->Wait(0));
  EXPECT_FALSE(waiter->Wait(0)) << "setting twice signals once";
  ASSERT_TRUE(RemoveNamedEvent(m_Event));
  EXPECT_EQ(OpenNamedEvent(m_Event, waiter).Code, oserr::FileNotFound);
}

}  // namespace
}  // namespace fennrow::platform
