#pragma once
// The pretty RON layout of the studio's layout and crops files: LF line
// ends, four spaces a level, records and lists one entry a line, every entry
// followed by ",", one final LF.

#include <string>
#include <string_view>

#include <fmt/format.h>

namespace kro_frontend::ron_pretty {

class Text {
public:
    // Opens a record, list or map at the current place.
    void open(std::string_view bracket) {
        out_ += bracket;
        ++depth_;
        empty_ = true;
    }
    // Closes it on a line of its own ("[]" when a list stayed empty).
    void close(std::string_view bracket) {
        --depth_;
        if (!empty_) {
            out_ += '\n';
            indent();
        }
        out_ += bracket;
        empty_ = false;
        end_entry();
    }
    // "name: value," on a line of its own.
    void field(std::string_view name, std::string_view value) {
        begin_entry();
        out_ += fmt::format("{}: {}", name, value);
        end_entry();
    }
    // "name: " then the value the caller opens.
    void field_open(std::string_view name) {
        begin_entry();
        out_ += fmt::format("{}: ", name);
    }
    // An entry without a name, such as a list element or a map key.
    void element(std::string_view value) {
        begin_entry();
        out_ += value;
        end_entry();
    }
    // A plain value where an entry was opened.
    void value(std::string_view v) {
        out_ += v;
        end_entry();
    }
    void element_open(std::string_view prefix) {
        begin_entry();
        out_ += prefix;
    }
    template <class List, class Write>
    void list(std::string_view name, const List& items, Write&& write) {
        field_open(name);
        open("[");
        for (const auto& item : items) {
            element_open("");
            write(*this, item);
        }
        close("]");
    }
    std::string finish() {
        out_ += '\n';
        return std::move(out_);
    }

private:
    void indent() { out_.append(std::size_t{4} * static_cast<std::size_t>(depth_), ' '); }
    void begin_entry() {
        out_ += '\n';
        indent();
        empty_ = false;
    }
    // The "," after an entry; an opened value gets it when it closes.
    void end_entry() {
        if (depth_ > 0) out_ += ',';
    }

    std::string out_;
    int depth_ = 0;
    bool empty_ = true;
};

}  // namespace kro_frontend::ron_pretty
