#include "cli/UCliOptions.h"

#include "cli/UCliHelp.h"
#include "cli/UCliWords.h"

namespace fennrow {

namespace {

// An undo or a listing of runs takes the run, not a selection, and changes nothing a profile says.
bool CheckRunOptions(TCliOptions& options, std::string& error) {
  const char* option = options.Undo ? "--undo" : "--list-runs";
  if (options.Undo && options.ListRuns) {
    error = "--undo and --list-runs cannot be combined";
    return false;
  }
  if (!options.Sets.empty() || !options.Patterns.empty() || options.Saved || options.Save || options.Recover) {
    error = std::string(option) + " takes no tasks, --set, --pattern, --saved, --save or --recover";
    return false;
  }
  if (options.ListRuns && !options.Paths.empty()) {
    error = "--list-runs takes no paths";
    return false;
  }
  if (options.Paths.size() > 1) {
    error = "--undo takes one run (see --list-runs), not paths";
    return false;
  }
  if (!options.Paths.empty()) options.UndoRun = options.Paths.front();
  options.Paths.clear();
  return true;
}

}  // namespace

bool ParseCliArguments(const std::vector<std::string>& args, TCliOptions& options, std::string& error) {
  options = {};
  bool pathsOnly = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (pathsOnly || arg.empty() || arg[0] != '-' || arg == "-") {
      options.Paths.push_back(arg);
      continue;
    }
    auto value = [&](std::string& target) {
      if (i + 1 >= args.size()) {
        error = arg + " needs a value";
        return false;
      }
      target = args[++i];
      return true;
    };
    if (arg == "--") {
      pathsOnly = true;
    } else if (arg == "--help" || arg == "-h") {
      options.Help = true;
    } else if (arg == "--list-fields") {
      options.ListFields = true;
    } else if (arg == "--bash-completion") {
      options.BashCompletion = true;
    } else if (arg == "--saved") {
      options.Saved = true;
    } else if (arg == "--simulate") {
      options.Simulate = true;
    } else if (arg == "--save") {
      options.Save = true;
    } else if (arg == "--details") {
      options.Details = true;
    } else if (arg == "--recover") {
      options.Recover = true;
    } else if (arg == "--undo") {
      options.Undo = true;
    } else if (arg == "--list-runs") {
      options.ListRuns = true;
    } else if (arg == "--set") {
      std::string assignment;
      if (!value(assignment)) return false;
      const size_t eq = assignment.find('=');
      if (eq == std::string::npos || eq == 0) {
        error = "--set expects NAME=VALUE, not \"" + assignment + "\"";
        return false;
      }
      options.Sets.emplace_back(assignment.substr(0, eq), assignment.substr(eq + 1));
    } else if (arg == "--pattern") {
      std::string line;
      if (!value(line)) return false;
      options.Patterns.push_back(line);
    } else if (arg == "--export") {
      if (!value(options.ExportFolder)) return false;
      options.Export = true;
    } else if (const TTaskOption task = ParseTaskOption(args, i, options.Tasks, error);
               task != TTaskOption::NotATask) {
      if (task == TTaskOption::Failed) return false;
    } else {
      error = "unknown option " + arg;
      return false;
    }
  }
  if (!ExpandTasks(options.Tasks, options.Sets, error) || !ResolveCodeWords(options.Sets, error)) return false;
  if ((options.Undo || options.ListRuns) && !options.Help) return CheckRunOptions(options, error);
  if (!options.Help && !options.ListFields && !options.BashCompletion && options.Paths.empty()) {
    error = "no file or folder given";
    return false;
  }
  return true;
}

std::string CliUsage() {
  return "Usage: fennrow-cli [TASKS] [OPTIONS] PATH...\n"
         "       fennrow-cli --undo [RUN] [--simulate] [--details] [--export DIR]\n"
         "       fennrow-cli --list-runs\n"
         "Runs one processing run over the given files and folders, as the Fennrow window runs a dropped\n"
         "selection, and prints the summary log.\n"
         "\n" +
         CliTaskUsage() +
         "\n"
         "Options:\n"
         "  --saved            start from the stored profile instead of the defaults\n"
         "  --set NAME=VALUE   set one profile field by its stored value name (repeatable), e.g.\n"
         "                     ReadOnly=1  DateTime=1  ModifiedAdvanced=1  ModifiedList=15  OffsetMonth=1\n"
         "                     \"ModifiedValue=2024-01-02 03:04:05\"  NameList=33  SubDir=1  !Size=1\n"
         "                     booleans 0 or 1, integers in decimal, date-times yyyy-mm-dd hh:nn:ss "
         "(local);\n"
         "                     codes also by their words, in any letter case: ModifiedList=offset "
         "NameList=name-lower\n"
         "  --pattern LINE     append a name-filter line (the filter itself: --set !Name=1)\n"
         "  --simulate         compute and report the changes, write nothing\n"
         "  --save             store the profile after the run\n"
         "  --details          print the success and failure rows after the summary (tab-separated),\n"
         "                     each with the reason for what was not done last\n"
         "  --export DIR       write the summary, success and failure reports into DIR\n"
         "  --recover          repair the photo writes an interrupted run left under the paths, rewrites\n"
         "                     and in-place patches alike (nothing else is done)\n"
         "  --undo [RUN]       take back a whole run (default: the newest one): each item still as the\n"
         "                     run left it gets its name, attributes, times and photo contents back;\n"
         "                     an item changed since is left alone and reported. The undo is a run\n"
         "                     itself (--simulate shows what would be restored) and can be undone\n"
         "  --list-runs        list the runs that can be undone, newest first: id, start, state,\n"
         "                     items changed and failed, the run an undo undid, the selection\n"
         "  --list-fields      list every field by group with its default and the values it accepts, and\n"
         "                     each code with its text and word\n"
         "  --bash-completion  print the bash completion script (installed with the program)\n"
         "  --help             show this text\n"
         "  --                 everything after it is a path\n"
         "\n"
         "The debug log is written when DebugEnabled is set in the settings. A progress line goes to\n"
         "standard error when it is a terminal.\n"
         "\n"
         "Exit status: 0 no item failed; 1 an item failed, nothing could be selected, the stored profile\n"
         "could not be read for --saved, or the export or the save failed (for --recover: something had\n"
         "to be left as found; for --undo: an item could not be undone, or the run's journal is missing,\n"
         "damaged or not yours); 2 usage error (nothing is touched then).\n"
         "\n" +
         CliExampleUsage();
}

}  // namespace fennrow
