/*
 * Prints a bash function whose case arms are filled from the option table. The script finds the
 * option that the word at the cursor belongs to and its argument position, picks the fixed words
 * for that position, and falls back to option or switch names when there are none. Names and words
 * are written unescaped, so they must hold no quotes, spaces or other shell characters.
 */
#include "tray/commands/BashCompletion.h"

#include <string>
#include <vector>

#include "tray/commands/CommandLine.h"

namespace {

std::string joined(const std::vector<std::string>& words, const char* between) {
    std::string out;
    for (const std::string& w : words) out += (out.empty() ? "" : between) + w;
    return out;
}

}  // namespace

void VelkWriteBashCompletion(std::ostream& out) {
    const std::vector<VelkOptionInfo> table = VelkOptionTable();
    const std::vector<std::string> switches = VelkSwitchNames();
    std::vector<std::string> everything;
    for (const VelkOptionInfo& o : table) everything.push_back(o.name);
    everything.insert(everything.end(), switches.begin(), switches.end());

    // The switch arm must precede the -* arm, or a switch would replace the option and reset the
    // position. It also needs at least one name, as a case arm without a pattern is a syntax
    // error.
    out << "# bash completion of velkforPC, made from its command-line table when it was built.\n"
           "_velkforPC()\n"
           "{\n"
           "    local cur=${COMP_WORDS[COMP_CWORD]} opt= pos=0 i w prefix= words=\n"
           "    # The option the word belongs to, and which of its arguments it is. A \"--name=value\"\n"
           "    # comes split at '=' where COMP_WORDBREAKS holds it, else as one word.\n"
           "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
           "        w=${COMP_WORDS[i]}\n"
           "        case $w in\n"
           "            =) ;;\n"
           "            " << joined(switches, "|") << ") ;;\n"
           "            -*=?*) opt=${w%%=*}; pos=1 ;;\n"
           "            -*) opt=${w%%=*}; pos=0 ;;\n"
           "            *) pos=$((pos + 1)) ;;\n"
           "        esac\n"
           "    done\n"
           "    [[ $cur == = ]] && cur=\n"
           "    if [[ $cur == --*=* ]]; then\n"
           "        opt=${cur%%=*} pos=0 prefix=${cur%%=*}=\n"
           "        cur=${cur#*=}\n"
           "    fi\n"
           "    # The fixed words of the argument.\n"
           "    if [[ $cur != -* ]]; then\n"
           "        case \"$opt $pos\" in\n";
    // Right after an option pos is 0, so values[0] belongs to its first argument. Positions
    // without fixed words get no arm and leave words empty.
    for (const VelkOptionInfo& o : table)
        for (size_t i = 0; i < o.values.size(); ++i)
            if (!o.values[i].empty())
                out << "            \"" << o.name << " " << i << "\") words=\"" << joined(o.values[i], " ") << "\" ;;\n";
    out << "        esac\n"
           "    fi\n"
           "    # Else the options, or once one is given, the switches that go with it.\n"
           "    if [[ -z $words && -z $prefix ]]; then\n"
           "        case $opt in\n"
           "            \"\") words=\"" << joined(everything, " ") << "\" ;;\n";
    for (const VelkOptionInfo& o : table)
        if (!o.switches.empty()) out << "            " << o.name << ") words=\"" << joined(o.switches, " ") << "\" ;;\n";
    // compgen sees only the part after the equals sign, and -P puts the cut part back: --x=fa with
    // the fixed word fast is offered as --x=fast.
    out << "        esac\n"
           "    fi\n"
           "    COMPREPLY=($(compgen -P \"$prefix\" -W \"$words\" -- \"$cur\"))\n"
           "}\n"
           "complete -F _velkforPC velkforPC\n";
}
