#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/UIPC.h"
#include "app/UShellHandoff.h"

namespace fennrow {
namespace {

TEST(ParseShellArgs, ReadsOptionsAndPaths) {
  TShellOptions o;
  std::string error;
  ASSERT_TRUE(ParseShellArgs({"--verb", "2", "--position=5,-7", "--program", "/opt/fw", "--timeout-ms", "250", "/a",
                              "-", "--", "-b"},
                             o, error))
      << error;
  EXPECT_EQ(o.Verb, 2);
  EXPECT_EQ(o.X, 5);
  EXPECT_EQ(o.Y, -7);
  EXPECT_EQ(o.Program, "/opt/fw");
  EXPECT_EQ(o.TimeoutMs, 250u);
  EXPECT_EQ(o.Paths, (std::vector<std::string>{"/a", "-", "-b"}));
  ASSERT_TRUE(ParseShellArgs({"/a|b"}, o, error)) << error;
  EXPECT_EQ(o.Paths, (std::vector<std::string>{"/a|b"}));

  ASSERT_TRUE(ParseShellArgs({"/only"}, o, error));
  EXPECT_EQ(o.Verb, 0);
  EXPECT_EQ(o.X, PayloadNoPosition);
  EXPECT_EQ(o.Y, PayloadNoPosition);
  EXPECT_EQ(o.Program, "");
  EXPECT_EQ(o.TimeoutMs, 30'000u);
}

TEST(ParseShellArgs, RefusesMalformedInput) {
  struct TCase {
    std::vector<std::string> Args;
    std::string Error;
  } cases[] = {
      {{}, "no path given"},
      {{"--verb", "1"}, "no path given"},
      {{"--verb"}, "--verb needs a value"},
      {{"--verb", "3", "/a"}, "--verb must be 0, 1 or 2"},
      {{"--verb", "-1", "/a"}, "--verb must be 0, 1 or 2"},
      {{"--verb", "1x", "/a"}, "--verb must be 0, 1 or 2"},
      {{"--position", "1", "/a"}, "--position must be X,Y"},
      {{"--position", "1,", "/a"}, "--position must be X,Y"},
      {{"--position", "1,2,3", "/a"}, "--position must be X,Y"},
      {{"--position", "2147483648,0", "/a"}, "--position must be X,Y"},
      {{"--program=", "/a"}, "--program needs a path"},
      {{"--timeout-ms", "0", "/a"}, "--timeout-ms must be"},
      {{"--colour", "/a"}, "unknown option: --colour"},
      {{"/a", ""}, "an empty path cannot be handed over"},
      {{"--install-menus", "/a"}, "--install-menus takes no paths"},
      {{"--uninstall-menus", "--verb", "1"}, "--uninstall-menus takes no paths and no other options"},
      {{"--install-menus", "--uninstall-menus"}, "only one of --install-menus"},
      {{"--export-menus"}, "--export-menus needs a value"},
      {{"--export-menus="}, "--export-menus needs a folder"},
      {{"--at-login", "/a"}, "--at-login goes with --install-menus"},
      {{"--uninstall-menus", "--at-login"}, "--at-login goes with --install-menus"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Error);
    TShellOptions o;
    std::string error;
    EXPECT_FALSE(ParseShellArgs(c.Args, o, error));
    EXPECT_EQ(error.rfind(c.Error, 0), 0u) << error;
  }
}

TEST(ParseShellArgs, ReadsTheMenuCommands) {
  struct TCase {
    std::vector<std::string> Args;
    TShellCommand Command;
    bool AtLogin;
    std::string Folder;
  } cases[] = {
      {{"--install-menus"}, TShellCommand::InstallMenus, false, ""},
      {{"--at-login", "--install-menus"}, TShellCommand::InstallMenus, true, ""},
      {{"--uninstall-menus"}, TShellCommand::UninstallMenus, false, ""},
      {{"--export-menus", "/stage/usr/share"}, TShellCommand::ExportMenus, false, "/stage/usr/share"},
      {{"--export-menus=out"}, TShellCommand::ExportMenus, false, "out"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Args.front());
    TShellOptions o;
    std::string error;
    ASSERT_TRUE(ParseShellArgs(c.Args, o, error)) << error;
    EXPECT_EQ(o.Command, c.Command);
    EXPECT_EQ(o.AtLogin, c.AtLogin);
    EXPECT_EQ(o.ExportFolder, c.Folder);
  }
}

TEST(ShellHandoff, MakesRelativePathsAbsolute) {
  EXPECT_EQ(AbsoluteShellPaths({"/a", "b c", "./d", "././e", ".", "-f"}, "/w"),
            (std::vector<std::string>{"/a", "/w/b c", "/w/d", "/w/e", "/w", "/w/-f"}));
  EXPECT_EQ(AbsoluteShellPaths({"x"}, "/"), (std::vector<std::string>{"/x"}));
}

TEST(ShellHandoff, BuildsThePayloadAndItsBlock) {
  EXPECT_EQ(BuildShellPayload(-99999, -99999, 0, {"/a"}), "-99999|-99999|0|/a");
  EXPECT_EQ(BuildShellPayload(1, 2, 1, {"/m", "/\xff x", "/100%"}), "1|2|1|/m|/\xff x|/100%");
  // A "|" in a path: the marker, and "%" and "|" encoded in every path.
  EXPECT_EQ(BuildShellPayload(1, 2, 0, {"/a|b", "/100%"}), "%|1|2|0|/a%7Cb|/100%25");
  EXPECT_EQ(EncodeIpcBlock(""), std::string(4, '\0'));
  std::string long300(300, 'p');
  EXPECT_EQ(EncodeIpcBlock(long300).substr(0, 4), std::string("\x2C\x01\x00\x00", 4));
  std::string decoded;
  const std::string block = EncodeIpcBlock(long300);
  ASSERT_TRUE(DecodeIpcBlock(reinterpret_cast<const uint8_t*>(block.data()), block.size(), decoded));
  EXPECT_EQ(decoded, long300);
}

TEST(ShellHandoff, MakesFreshRegistryFormGuidsThatPassTheSwitchCheck) {
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    std::optional<std::string> guid = MakeRegistryGuid();
    ASSERT_TRUE(guid);
    SCOPED_TRACE(*guid);
    ASSERT_EQ(guid->size(), 38u);
    EXPECT_EQ(guid->front(), '{');
    EXPECT_EQ(guid->back(), '}');
    for (size_t p : {9u, 14u, 19u, 24u}) EXPECT_EQ((*guid)[p], '-');
    EXPECT_EQ((*guid)[15], '4');
    EXPECT_NE(std::string("89AB").find((*guid)[20]), std::string::npos);
    EXPECT_EQ(guid->find_first_not_of("{}-0123456789ABCDEF"), std::string::npos);
    seen.insert(*guid);

    std::string mapping, event;
    EXPECT_TRUE(ValidateIpcSwitches({"--fw-ipc-map=" + IpcMappingName(*guid), "--fw-ipc-event=" + IpcEventName(*guid)},
                                    mapping, event));
  }
  EXPECT_EQ(seen.size(), 20u);
  const uint8_t bytes[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                             0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE};
  EXPECT_EQ(FormatRegistryGuid(bytes), "{01234567-89AB-CDEF-1032-547698BADCFE}");
}

}  // namespace
}  // namespace fennrow
