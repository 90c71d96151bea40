#!/usr/bin/env bash
# Every line the programs print leaves through kro_os::print, which escapes
# and cuts it. This finds any other write to standard output or standard
# error in the sources of the components and tools: the streams named
# (stdout, stderr, std::cout, std::cerr, std::clog, descriptors 1 and 2,
# their device names), the printing calls that write to them by themselves
# (printf, puts, putchar, perror, fmt::print, std::print, SDL_Log), with or
# without their std:: or :: qualifier. Prints one line per write found and
# fails when there is one.
#
# The writer's own source is the one place allowed (its payload exception
# included). Test programs under tests/ are left out: they are not the
# programs, and their output is read by the test run alone.
#
# usage: direct_writes_test.sh SOURCE_ROOT
set -u

root=${1:?usage: direct_writes_test.sh SOURCE_ROOT}
cd "$root" || exit 1
[[ -d components && -d tools ]] || { echo "$root: no components/ and tools/ here"; exit 1; }

WRITER=components/kro-os/src/print.cpp
# Names of the streams, and calls that write to one of them unasked.
PATTERN='(^|[^[:alnum:]_])(stdout|stderr|STDOUT_FILENO|STDERR_FILENO|cout|cerr|clog|wcout|wcerr|wclog)([^[:alnum:]_]|$)'
# C's printing calls, bare, std:: or ::, not a member or another namespace's.
PATTERN+='|(^|[^[:alnum:]_:.>]|(^|[^[:alnum:]_])(std)?::)(printf|vprintf|wprintf|vwprintf|puts|putchar|putchar_unlocked|putwchar|perror|dprintf|vdprintf)[[:space:]]*\('
PATTERN+='|(^|[^[:alnum:]_])fmt::(print|println|vprint|printf|vprintf)[[:space:]]*\('
PATTERN+='|(^|[^[:alnum:]_])std::(print|println|vprint_unicode|vprint_nonunicode)[[:space:]]*\('
PATTERN+='|(^|[^[:alnum:]_])SDL_Log[[:alnum:]_]*[[:space:]]*\('
PATTERN+='|(^|[^[:alnum:]_:.>]|(^|[^[:alnum:]_])(std)?::)(psignal|psiginfo|herror)[[:space:]]*\('
PATTERN+='|(^|[^[:alnum:]_])__builtin_(printf|puts|putchar|fputs|fprintf|fwrite|vprintf|vfprintf)[[:space:]]*\('
PATTERN+='|(^|[^[:alnum:]_])LogToTTY[[:space:]]*\('
# err, warn and error print to standard error by themselves; their names are
# common words, so their headers stand for them.
PATTERN+='|#[[:space:]]*include[[:space:]]*<(err|error)\.h>'
PATTERN+='|(^|[^[:alnum:]_])(::)?(write|writev|pwrite|pwrite64|pwritev|pwritev2|sendfile|sendfile64|fdopen)[[:space:]]*\([[:space:]]*[12][[:space:]]*,'
PATTERN+='|SYS_write|/dev/(stdout|stderr|tty)|/dev/fd/|/proc/self/fd/[0-9]'

# A line without its "//" comment: raw strings, strings and character
# literals are taken whole, so a "//" in one is no comment.
UNCOMMENT='s{(R"([^(\s"]*)\(.*?\)\2")|("(?:[^"\\]|\\.)*")|('"'"'(?:[^'"'"'\\]|\\.)*'"'"')|(//.*$)}{defined $5 ? "" : $&}ge'

# A child's streams sent elsewhere are no write of this program.
REDIRECT='(^|[^[:alnum:]_])(posix_spawn_file_actions_adddup2|dup2|dup3)[[:space:]]*\('

bad=0
files=0
while IFS= read -r -d '' file; do
    files=$((files + 1))
    [[ $file == "$WRITER" ]] && continue
    # Comments name the streams in words: a "//" outside a string or
    # character literal drops the rest of its line; one inside a string
    # ("http://", "a // b") hides nothing.
    while IFS= read -r hit; do
        echo "$file:$hit"
        bad=1
    done < <(perl -pe "$UNCOMMENT" "$file" | grep -nE "$PATTERN" | grep -vE "$REDIRECT")
done < <(find components tools -type f \( -name '*.cpp' -o -name '*.cc' -o -name '*.cxx' -o -name '*.c' \
                 -o -name '*.hpp' -o -name '*.hh' -o -name '*.h' -o -name '*.inc' -o -name '*.ipp' \) \
             -not -path '*/tests/*' -print0 | sort -z)

if (( files == 0 )); then
    echo "$root: no source files"
    exit 1
fi
if (( bad )); then
    echo "direct writes to standard output or standard error: print through kro_os::print instead"
    exit 1
fi
echo "$files files, every printed line through kro_os::print"
