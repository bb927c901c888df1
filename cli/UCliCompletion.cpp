#include "cli/UCliCompletion.h"

#include <map>
#include <string_view>
#include <vector>

#include "cli/UCliTasks.h"
#include "cli/UCliWords.h"
#include "settings/USettingsFields.h"

namespace fennrow {

namespace {

constexpr std::string_view kOptions[] = {
    "--saved",   "--set",  "--pattern",   "--simulate",    "--save", "--details",        "--export",
    "--recover", "--undo", "--list-runs", "--list-fields", "--help", "--bash-completion"};

std::string Words(const std::vector<std::string_view>& words) {
  std::string text;
  for (std::string_view word : words) text += (text.empty() ? "" : " ") + std::string(word);
  return text;
}

std::vector<std::string_view> ListWords(TItemListId list) {
  std::vector<std::string_view> words;
  for (const TCodeWord& w : CodeWords(list)) words.push_back(w.Word);
  return words;
}

std::string FieldValues(const TProfileField& field) {
  switch (field.Kind) {
    case TFieldKind::Boolean:
    case TFieldKind::Target:
      return "0 1";
    case TFieldKind::TriState:
      return "0 1 2";
    case TFieldKind::Code:
      return Words(ListWords(*CodeListOf(field)));
    default:
      return {};
  }
}

// One case branch per set of values: 'ReadOnly'|'Hidden'|…) echo '0 1 2' ;;
std::string ValueBranches() {
  std::map<std::string, std::string> patterns;
  std::vector<std::string> order;
  for (const TProfileField& field : ProfileFields()) {
    const std::string values = FieldValues(field);
    if (values.empty()) continue;
    std::string& pattern = patterns[values];
    if (pattern.empty()) order.push_back(values);
    pattern += (pattern.empty() ? "'" : "|'") + std::string(field.Name) + "'";
  }
  std::string text;
  for (const std::string& values : order) text += "    " + patterns[values] + ") echo '" + values + "' ;;\n";
  return text;
}

std::string FieldNames() {
  std::vector<std::string_view> names;
  for (const TProfileField& field : ProfileFields()) names.push_back(field.Name);
  return Words(names);
}

void Fill(std::string& script, std::string_view placeholder, const std::string& text) {
  script.replace(script.find(placeholder), placeholder.size(), text);
}

// clang-format off
constexpr char kScript[] = R"bash(# bash completion for fennrow-cli: the options, the field names after --set, a field's values
# and code words after NAME=, the mode words of the time tasks and the values of --case.
# Written by fennrow-cli --bash-completion.

_fennrow_cli_options='@OPTIONS@'
_fennrow_cli_fields='@FIELDS@'
_fennrow_cli_modes='@MODES@'
_fennrow_cli_cases='@CASES@'

_fennrow_cli_values() {
  case $1 in
@VALUES@  esac
}

_fennrow_cli() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev= i
  (( COMP_CWORD > 0 )) && prev=${COMP_WORDS[COMP_CWORD-1]}
  COMPREPLY=()
  for (( i = 1; i < COMP_CWORD; i++ )); do
    [[ ${COMP_WORDS[i]} == -- ]] && return
  done
  # NAME=VALUE after --set arrives as NAME, =, VALUE while COMP_WORDBREAKS holds "=".
  local field= option= value= prefix=
  if [[ $cur == = ]] && (( COMP_CWORD >= 2 )); then
    field=$prev option=${COMP_WORDS[COMP_CWORD-2]}
  elif [[ $prev == = ]] && (( COMP_CWORD >= 3 )); then
    field=${COMP_WORDS[COMP_CWORD-2]} option=${COMP_WORDS[COMP_CWORD-3]} value=$cur
  elif [[ $cur == *=* ]]; then
    field=${cur%%=*} option=$prev value=${cur#*=} prefix=${cur%%=*}=
  fi
  if [[ $option == --set && -n $field ]]; then
    COMPREPLY=($(compgen -P "$prefix" -W "$(_fennrow_cli_values "${field#\\}")" -- "$value"))
    return
  fi
  case $prev in
    --set)
      COMPREPLY=($(compgen -S = -W "$_fennrow_cli_fields" -- "${cur#\\}"))
      # A "!" on an interactive command line starts a history expansion.
      COMPREPLY=("${COMPREPLY[@]/#!/\\!}")
      compopt -o nospace 2>/dev/null
      return ;;
    --modified|--accessed|--created|--photo)
      COMPREPLY=($(compgen -W "$_fennrow_cli_modes" -- "$cur"))
      return ;;
    --case)
      COMPREPLY=($(compgen -W "$_fennrow_cli_cases" -- "$cur"))
      return ;;
    --export)
      COMPREPLY=($(compgen -d -- "$cur"))
      return ;;
    --undo)
      # The runs there are to undo, by their ids; an option may follow instead.
      if [[ $cur != -* ]]; then
        COMPREPLY=($(compgen -W "$(fennrow-cli --list-runs 2>/dev/null | tail -n +2 | cut -f1)" -- "$cur"))
        return
      fi ;;
    --shift|--attributes|--pattern)
      return ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$_fennrow_cli_options" -- "$cur"))
  fi
}

complete -o default -F _fennrow_cli fennrow-cli
)bash";
// clang-format on

}  // namespace

std::string BashCompletionScript() {
  std::vector<std::string_view> options(std::begin(kOptions), std::end(kOptions));
  options.insert(options.end(), TaskOptionNames().begin(), TaskOptionNames().end());
  std::string script = kScript;
  Fill(script, "@OPTIONS@", Words(options));
  Fill(script, "@FIELDS@", FieldNames());
  Fill(script, "@MODES@", Words(ListWords(TItemListId::TimestampModes)));
  Fill(script, "@CASES@", Words(CaseTaskValues()));
  Fill(script, "@VALUES@", ValueBranches());
  return script;
}

}  // namespace fennrow
