#include "cli/UCliHelp.h"

namespace fennrow {

namespace {

// An argument as a shell user types it.
std::string ShellWord(std::string_view arg) {
  if (arg.find_first_of(" \"'$!*?") == std::string_view::npos) return std::string(arg);
  return "'" + std::string(arg) + "'";
}

}  // namespace

const std::vector<TCliExample>& CliExamples() {
  static const std::vector<TCliExample> examples = {
      {"Set the modified time of every file below a folder (its folders keep theirs):",
       {"--recursive", "--files-only", "--modified", "2024-06-01 12:00:00", "~/Photos/Trip"}},
      {"Shift the photo dates (EXIF) of the JPEG files below a folder by one hour:",
       {"--recursive", "--shift", "+0:01:00:00", "~/Photos/Trip"}},
      {"Lower-case the extensions of the files below a folder (IMG_0001.JPG becomes IMG_0001.jpg):",
       {"--recursive", "--case", "lower-ext", "~/Photos/Trip"}},
      {"Hide a folder tree and write-protect the files in it:",
       {"--recursive", "--attributes", "+HR", "~/Private"}},
      {"Preview all of it, writing nothing, with a row for every item:",
       {"--simulate", "--details", "--recursive", "--shift", "+0:01:00:00", "--case", "lower-ext",
        "--attributes", "+HR", "~/Photos/Trip"}},
  };
  return examples;
}

std::string CliTaskUsage() {
  return "Tasks (each stands for the stored values shown; --set wins where both name a field):\n"
         "  --modified WHEN    change the modified time: DateTime=1 ModifiedAdvanced=0 ModifiedDate=1\n"
         "                     ModifiedTime=1 \"ModifiedValue=WHEN\"; the times that no task names stay\n"
         "                     as they are: CreatedAdvanced=0 CreatedDate=0 CreatedTime=0, and so on\n"
         "  --accessed WHEN    the same for the accessed time\n"
         "  --created WHEN     the same for the created time (not every file system can store it)\n"
         "  --photo WHEN       the same for the date inside JPEG photos (EXIF)\n"
         "                     WHEN is a local date-time yyyy-mm-dd hh:nn:ss; a date yyyy-mm-dd keeps each\n"
         "                     item's time of day (ModifiedTime=0), a time hh:nn:ss its date "
         "(ModifiedDate=0,\n"
         "                     \"ModifiedValue=<today> hh:nn:ss\"); or a mode word: ModifiedAdvanced=1\n"
         "                     ModifiedList=CODE, e.g. now (22), offset (15: see --shift), picture-jpeg (8:\n"
         "                     the photo's own date), created-item (5: the item's created time), random "
         "(16);\n"
         "                     --list-fields lists them all\n"
         "  --shift [+-]D:HH:MM:SS\n"
         "                     add (or with - subtract) days, hours, minutes and seconds: OffsetYear=0\n"
         "                     OffsetMonth=0 OffsetDay=D OffsetHour=HH OffsetMinute=MM OffsetSecond=SS, to\n"
         "                     the times given as offset (--modified offset); with no time task, to the\n"
         "                     photo dates, as --photo offset: DateTime=1 PhotoAdvanced=1 PhotoList=15\n"
         "  --recursive        include the sub-folders and their files: SubDir=1\n"
         "  --files-only       change the files, not the folders: ProcessFolder=0 ProcessFile=1\n"
         "  --folders-only     change the folders, not the files: ProcessFolder=1\n"
         "  --attributes +R-H  set (+) or clear (-) attributes, by letter: R ReadOnly, H Hidden, A Archive,\n"
         "                     S System, C Compress, I Index (not content-indexed): +R is ReadOnly=1, -H is\n"
         "                     Hidden=0; the letters not named stay as they are\n"
         "  --case MODE        lower, upper or capitalize the name and the extension: NameList=35, 32, 38;\n"
         "                     with -name the name only (lower-name: 33, upper-name: 30, capitalize-name: "
         "36),\n"
         "                     with -ext the extension only (lower-ext: 34, upper-ext: 31, capitalize-ext: "
         "37)\n";
}

std::string CliExampleUsage() {
  std::string text = "Examples:\n";
  for (const TCliExample& example : CliExamples()) {
    text += "  " + std::string(example.Task) + "\n    fennrow-cli";
    for (std::string_view arg : example.Args) text += " " + ShellWord(arg);
    text += "\n";
  }
  return text;
}

}  // namespace fennrow
