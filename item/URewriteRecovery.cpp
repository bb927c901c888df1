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

// Repairs the leftovers of one open folder; its sub-folders go to `subFolders`, when given, as
// entries of this folder (they are opened through it, never through a link, so a folder swapped
// for a link meanwhile leads nowhere).
bool RecoverFolder(IFileSystem& fs, const std::shared_ptr<IFolderHandle>& folder,
                   std::vector<TRecoveredRewrite>& found, std::vector<std::string>& lines,
                   std::vector<TItemLocation>* subFolders) {
  std::unique_ptr<IFolderEnum> entries;
  TOsResult r = fs.ListFolder(*folder, TListing::Names, entries);
  if (!r || !entries) {
    lines.push_back(folder->Path() + ": cannot be read: " + r.Describe());
    return false;
  }
  bool ok = true;
  TFindData entry;
  while ((r = entries->Next(entry))) {
    if (entry.Name == "." || entry.Name == "..") continue;
    const TItemLocation at{folder, entry.Name, entry.Id};
    if ((entry.Attributes & attr::Directory) && !(entry.Attributes & attr::ReparsePoint)) {
      if (subFolders) subFolders->push_back(at);
      continue;
    }
    if (!IsRewriteLeftover(entry.Name)) continue;
    std::vector<TRecoveredRewrite> more;
    if (TOsResult repaired = fs.RecoverRewriteAt(at, more); !repaired) {
      lines.push_back(at.Path() + ": cannot be repaired: " + repaired.Describe());
      ok = false;
    }
    found.insert(found.end(), more.begin(), more.end());
  }
  if (r.Code != oserr::NoMoreFiles) {
    lines.push_back(folder->Path() + ": cannot be read to the end: " + r.Describe());
    ok = false;
  }
  return ok;
}

// A folder's leftovers, then its sub-folders', without a stack that grows with the tree's depth in
// calls.
bool RecoverFolderTree(IFileSystem& fs, const std::shared_ptr<IFolderHandle>& root,
                       std::vector<TRecoveredRewrite>& found, std::vector<std::string>& lines,
                       bool subFolders) {
  std::vector<TItemLocation> folders;
  bool ok = RecoverFolder(fs, root, found, lines, subFolders ? &folders : nullptr);
  while (!folders.empty()) {
    const TItemLocation at = std::move(folders.back());
    folders.pop_back();
    std::shared_ptr<IFolderHandle> folder;
    if (TOsResult r = fs.OpenFolderAt(at, folder); !r) {
      lines.push_back(at.Path() + ": cannot be read: " + r.Describe());
      ok = false;
      continue;
    }
    if (!RecoverFolder(fs, folder, found, lines, &folders)) ok = false;
  }
  return ok;
}

// A selected folder (by its path, its last component not followed), or the folder that holds a
// selected file, as the path names it.
TOsResult OpenSelectedFolder(IFileSystem& fs, const std::string& path, bool isFolder, const TFileId& id,
                             std::shared_ptr<IFolderHandle>& folder) {
  if (isFolder) return fs.OpenFolderAt({nullptr, path, id}, folder);
  std::string name;
  return fs.OpenParentFolder(path, folder, name);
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

bool SkipRewriteLeftover(TRunContext& context, const std::shared_ptr<IFolderHandle>& folder,
                         const std::string& folderPrefix, const std::string& name) {
  const char* ctx = "ScanFolder";
  if (!IsRewriteLeftover(name)) return false;
  const std::string path = folderPrefix + name;
  if (IsSimulation(&context)) {
    LogInfo("Leftover of an interrupted photo rewrite skipped: " + path, ctx);
    return true;
  }
  std::vector<TRecoveredRewrite> found;
  TOsResult r = folder ? context.FileSystem().RecoverRewriteAt({folder, name, {}}, found)
                       : context.FileSystem().RecoverRewrite(path, found);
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
    std::shared_ptr<IFolderHandle> folder;
    r = OpenSelectedFolder(fs, path, isFolder, data.Id, folder);
    if (!r) {
      lines.push_back((isFolder ? path : FolderOf(path)) + ": cannot be read: " + r.Describe());
      ok = false;
      continue;
    }
    if (!RecoverFolderTree(fs, folder, found, lines, isFolder)) ok = false;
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
