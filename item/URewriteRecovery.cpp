#include "item/URewriteRecovery.h"

#include <algorithm>

#include "core/UDebugLog.h"
#include "core/UPaths.h"
#include "item/UDiskWrite.h"
#include "item/URunContext.h"

namespace fennrow {

namespace {

bool Settled(const TRecoveredRewrite& found) {
  return found.Outcome == TRecoveryOutcome::Cleaned || found.Outcome == TRecoveryOutcome::Restored;
}

// A folder's leftovers, then its sub-folders, without a stack that grows with the tree's depth in
// calls.
bool RecoverFolderTree(IFileSystem& fs, const std::string& root, std::vector<TRecoveredRewrite>& found,
                       std::vector<std::string>& lines, bool subFolders) {
  bool ok = true;
  std::vector<std::string> folders{root};
  while (!folders.empty()) {
    const std::string folder = std::move(folders.back());
    folders.pop_back();
    std::unique_ptr<IFolderEnum> entries;
    TOsResult r = fs.OpenFolderNames(folder, entries);
    if (!r || !entries) {
      lines.push_back(folder + ": cannot be read: " + r.Describe());
      ok = false;
      continue;
    }
    const std::string prefix = IncludeTrailingPathDelimiter(folder);
    TFindData entry;
    for (;;) {
      r = entries->Next(entry);
      if (!r) {
        if (r.Code != oserr::NoMoreFiles) {
          lines.push_back(folder + ": cannot be read to the end: " + r.Describe());
          ok = false;
        }
        break;
      }
      if (entry.Name == "." || entry.Name == "..") continue;
      const bool isFolder = (entry.Attributes & attr::Directory) && !(entry.Attributes & attr::ReparsePoint);
      if (isFolder) {
        if (subFolders) folders.push_back(prefix + entry.Name);
        continue;
      }
      if (!IsRewriteLeftover(entry.Name)) continue;
      std::vector<TRecoveredRewrite> more;
      r = fs.RecoverRewrite(prefix + entry.Name, more);
      if (!r) {
        lines.push_back(prefix + entry.Name + ": cannot be repaired: " + r.Describe());
        ok = false;
      }
      found.insert(found.end(), more.begin(), more.end());
    }
  }
  return ok;
}

std::string FolderOf(const std::string& file) {
  const std::string folder = ExtractFilePath(file);
  if (folder.empty()) return ".";
  return folder.size() == 1 ? folder : ExcludeTrailingPathDelimiter(folder);
}

}  // namespace

std::string DescribeRecovery(const TRecoveredRewrite& found) {
  return found.Path + ": " + found.Detail;
}

void LogRecovery(const TRecoveredRewrite& found, const char* context) {
  if (Settled(found)) {
    LogInfo("Interrupted photo rewrite: " + DescribeRecovery(found), context);
  } else {
    LogWarning("Interrupted photo rewrite left as found: " + DescribeRecovery(found), context);
  }
}

bool SkipRewriteLeftover(TRunContext& context, const std::string& folderPrefix, const std::string& name) {
  const char* ctx = "ScanFolder";
  if (!IsRewriteLeftover(name)) return false;
  const std::string path = folderPrefix + name;
  if (IsSimulation(&context)) {
    LogInfo("Leftover of an interrupted photo rewrite skipped: " + path, ctx);
    return true;
  }
  std::vector<TRecoveredRewrite> found;
  TOsResult r = context.FileSystem().RecoverRewrite(path, found);
  if (!r) LogWarning("Unable to repair an interrupted photo rewrite: " + path + ": " + r.Describe(), ctx);
  for (const TRecoveredRewrite& f : found) LogRecovery(f, ctx);
  return true;
}

bool RecoverRewrites(IFileSystem& fs, const std::vector<std::string>& paths,
                     std::vector<std::string>& lines) {
  const char* ctx = "RecoverRewrites";
  bool ok = true;
  std::vector<TRecoveredRewrite> found;
  for (const std::string& path : paths) {
    TFindData data;
    TOsResult r = fs.FindItem(path, data);
    if (!r) {
      lines.push_back(path + ": cannot be found: " + r.Describe());
      ok = false;
      continue;
    }
    const bool isFolder = (data.Attributes & attr::Directory) && !(data.Attributes & attr::ReparsePoint);
    if (!RecoverFolderTree(fs, isFolder ? path : FolderOf(path), found, lines, isFolder)) ok = false;
  }
  for (const TRecoveredRewrite& f : found) {
    LogRecovery(f, ctx);
    lines.push_back(DescribeRecovery(f));
    if (!Settled(f)) ok = false;
  }
  if (found.empty() && ok) lines.push_back("No interrupted photo rewrites found.");
  return ok;
}

}  // namespace fennrow
