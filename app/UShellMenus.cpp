#include "app/UShellMenus.h"

#include "app/UMenuInstall.h"
#include "core/UPaths.h"
#include "core/UPlatform.h"
#include "i18n/UMessages.h"
#include "profile/UProfile.h"
#include "settings/USettings.h"

namespace fennrow {

namespace {

// Reading only: a launcher never migrates or rewrites the settings.
TGlobalSettings StoredSettings() {
  TProcessProfile profile;
  TGlobalSettings settings;
  TSettingsStore(TRegistryStore::User()).ReadProfile(profile, settings);
  return settings;
}

int Report(const TMenuChanges& changes, std::string& output, std::string& error) {
  for (const std::string& path : changes.Written) output += "written: " + path + "\n";
  for (const std::string& path : changes.Removed) output += "removed: " + path + "\n";
  for (const std::string& line : changes.Errors) error += (error.empty() ? "" : "\n") + line;
  return changes.Ok() ? ShellExitOk : ShellExitFailed;
}

TMenuChanges ExportMenus(const std::string& folder) {
  TMenuChanges changes;
  const TMenuSpec spec = MenuSpecFor(TGlobalSettings{}, TMessageCatalogue{}, "fennrow-shell");
  for (const TMenuFile& file : DataFolderMenuFiles(spec, TMenuScope::System)) {
    const std::string path = IncludeTrailingPathDelimiter(folder) + file.Path;
    TOsResult result =
        platform::CreateDirectories(ExcludeTrailingPathDelimiter(ExtractFilePath(path)), false);
    if (result) result = platform::WriteFileAtomic(path, file.Contents);
    if (!result) {
      changes.Errors.push_back("cannot write " + path + ": " + result.Describe());
    } else {
      changes.Written.push_back(path);
    }
  }
  return changes;
}

}  // namespace

int RunShellMenuCommand(const TShellOptions& options, std::string& output, std::string& error) {
  output.clear();
  error.clear();
  switch (options.Command) {
    case TShellCommand::InstallMenus: {
      const TMenuPlaces places = TMenuPlaces::ForUser();
      if (options.AtLogin && !MenusFollowLogin(ReadMenuState(places))) return ShellExitOk;
      Messages().Load();
      return Report(InstallMenus(MenuSpecFor(StoredSettings(), Messages(), LauncherBesideProgram()), places),
                    output, error);
    }
    case TShellCommand::UninstallMenus:
      return Report(UninstallMenus(TMenuPlaces::ForUser()), output, error);
    case TShellCommand::ExportMenus:
      return Report(ExportMenus(options.ExportFolder), output, error);
    case TShellCommand::HandOff:
      break;
  }
  error = "not a menu command";
  return ShellExitFailed;
}

}  // namespace fennrow
