#!/usr/bin/env bash
# The direct-write check against planted sources: each line below, alone in
# a component's source, must fail it; the look-alikes must pass.
#
# usage: direct_writes_fixture_test.sh CHECK_SCRIPT
set -u

check=${1:?usage: direct_writes_fixture_test.sh CHECK_SCRIPT}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

WRITES=(
    'std::fwrite(p, 1, n, stderr);'
    'std::FILE* f = stderr;'
    'std::clog << x;'
    'std::wclog << x;'
    '::write(STDERR_FILENO, p, n);'
    '::write(2, p, n);'
    'writev(1, iov, 2);'
    'std::fputs(x, stdout);'
    'vfprintf(stderr, f, ap);'
    'std::print("{}", x);'
    'std::println("{}", x);'
    'std::vprint_unicode(f, args);'
    'fmt::print(stderr, "x");'
    'fmt::printf("%s", x);'
    'std::printf("%s", x);'
    '::printf("%s", x);'
    'std::puts(x);'
    'std::putchar(c);'
    'std::perror(x);'
    'printf("%s", x);'
    'SDL_Log("%s", x);'
    'SDL_LogError(0, "%s", x);'
    'std::ofstream log("/dev/stderr");'
    'int fd = ::open("/proc/self/fd/2", O_WRONLY);'
    'std::FILE* f = ::fdopen(1, "w");'
    'syscall(SYS_write, 2, p, n);'
    'std::string u = "http://x"; std::fputs(u.c_str(), stderr);'
    'auto s = "see // here"; std::cerr << s;'
    'auto r = R"re(a // b)re"; std::puts(r);'
    'psignal(SIGINT, x);'
    'std::psignal(SIGINT, x);'
    'psiginfo(info, x);'
    'herror(x);'
    '__builtin_printf("%s", x);'
    '__builtin_puts(x);'
    'ImGui::LogToTTY();'
    '#include <err.h>'
    '#  include <error.h>'
    'pwrite(2, p, n, 0);'
    '::pwritev(1, iov, 2, 0);'
    'sendfile(1, fd, nullptr, n);'
)
LOOKALIKES=(
    'obj.printf("%s", x);'
    'p->puts(x);'
    'kro_text::puts(x);'
    'out.write(piece);'
    'std::FILE* f = ::fdopen(fd, "rb");'
    'std::string u = "http://example.org/";'
    '// std::cerr and printf(x) in a comment'
    'x = 1;  // stdout, in words'
    'dup2(fd, STDERR_FILENO);'
    'warn(out, "x"); error(out, "y"); err(z);'
    'kro_os::print::err("{}", x);'
    'pwrite(fd, p, n, 0);'
    'sendfile(out_fd, 1, nullptr, n);'
    'auto s = "a // b"; x = 1;'
    "char q = '\"'; int y = 2;  // stderr"
    'auto r = R"(a "b" // c)"; f(r);  // stderr'
    '#include <errno.h>'
)

plant() {
    rm -rf "$tmp/tree"
    mkdir -p "$tmp/tree/components/kro-x/src" "$tmp/tree/tools/t/src" "$tmp/tree/components/kro-x/tests"
    printf '%s\n' "$1" >"$tmp/tree/components/kro-x/src/a.cpp"
    # A test program may write as it likes.
    printf 'std::cerr << x;\n' >"$tmp/tree/components/kro-x/tests/a_test.cpp"
}

fail=0
for line in "${WRITES[@]}"; do
    plant "$line"
    if out=$(bash "$check" "$tmp/tree" 2>&1); then
        echo "missed: $line"
        fail=1
    elif [[ $out != *"components/kro-x/src/a.cpp:1:"* ]]; then
        echo "not named: $line: $out"
        fail=1
    fi
done
for line in "${LOOKALIKES[@]}"; do
    plant "$line"
    if ! out=$(bash "$check" "$tmp/tree" 2>&1); then
        echo "wrongly refused: $line: $out"
        fail=1
    fi
done
(( fail )) && exit 1
echo "${#WRITES[@]} writes found, ${#LOOKALIKES[@]} look-alikes passed"
