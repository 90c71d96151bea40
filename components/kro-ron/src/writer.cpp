/*
 * Builds RON text from a sequence of calls, with a stack of open containers deciding which commas,
 * line breaks and indents go before each value. Value methods pass through begin_value first, and
 * containers then push a frame that the matching end call pops. The first error is kept and handed
 * out by finish, which also refuses containers left open. In a record, field must come before each
 * value.
 */
#include "kro_ron/writer.hpp"

#include "kro_ron/text.hpp"
#include "utf8.hpp"

namespace kro_ron {

// Keeps the first error, since later ones may only follow from it.
void Writer::fail(std::string message) {
    if (!error_) error_ = Error{std::move(message), std::nullopt, std::nullopt};
}

bool Writer::enter() {
    if (++depth_ > RECURSION_LIMIT) {
        fail("Exceeded recursion limit");
        return false;
    }
    return true;
}

// Tuples and Some stay on one line, so only records and lists add an indent step.
std::size_t Writer::indent_level() const {
    std::size_t level = 0;
    for (const Frame& f : frames_) {
        if (f.kind == Kind::Struct || f.kind == Kind::List) ++level;
    }
    return level;
}

void Writer::line_and_indent(std::size_t level) {
    out_ += "\r\n";
    out_.append(4 * level, ' ');
}

void Writer::identifier(std::string_view name) {
    switch (ident_form(name)) {
    case IdentForm::Invalid: fail("Invalid identifier " + quoted(name)); return;
    case IdentForm::Raw: out_ += "r#"; break;
    case IdentForm::Plain: break;
    }
    out_ += name;
}

// Writes what goes before a value in its container and counts the value's
// nesting level.
bool Writer::begin_value() {
    if (!ok()) return false;
    if (frames_.empty()) return true;
    Frame& f = frames_.back();
    switch (f.kind) {
    case Kind::Struct:
        if (!f.field_due) {
            fail("Record value without a field name");
            return false;
        }
        f.field_due = false;
        break;
    case Kind::List:
        // The previous element stays counted until the next one starts or the list closes. Its
        // level is given back here so that siblings do not add up.
        if (f.value_open) --depth_;
        if (pretty()) {
            if (f.count > 0) out_ += ',';
            line_and_indent(indent_level());
        } else if (f.count > 0) {
            out_ += ',';
        }
        ++f.count;
        break;
    case Kind::Tuple:
        if (f.value_open) --depth_;
        if (f.count > 0) out_ += pretty() ? ", " : ",";
        ++f.count;
        break;
    // Adds no level for the content, because open has already counted one for Some itself.
    case Kind::Some: return true;
    }
    if (!enter()) return false;
    frames_.back().value_open = true;
    return true;
}

void Writer::open(Kind kind) {
    if (enter()) frames_.push_back(Frame{kind});
}

void Writer::close(Kind kind, char bracket) {
    if (!ok()) return;
    if (frames_.empty() || frames_.back().kind != kind) {
        fail("Unbalanced close");
        return;
    }
    // Copied because pop_back destroys the frame. Popping before indent_level runs puts the
    // bracket at the indent of the enclosing container.
    Frame f = frames_.back();
    frames_.pop_back();
    // Two levels can end here: the last value still open inside the container, then the container.
    if (f.value_open) --depth_;
    --depth_;
    // Only a pretty, non-empty record or list gets a trailing comma and its bracket on a new line;
    // an empty one stays "()" or "[]".
    if (pretty() && f.count > 0 && (kind == Kind::Struct || kind == Kind::List)) {
        out_ += ',';
        line_and_indent(indent_level());
    }
    out_ += bracket;
}

void Writer::begin_struct(std::string_view name) {
    // The separator must be written before the name, and the frame pushed after the bracket,
    // because begin_value works on the enclosing container.
    if (!begin_value()) return;
    if (layout_.struct_names) identifier(name);
    out_ += '(';
    open(Kind::Struct);
}

void Writer::field(std::string_view name) {
    if (!ok()) return;
    if (frames_.empty() || frames_.back().kind != Kind::Struct) {
        fail("Field outside a record");
        return;
    }
    Frame& f = frames_.back();
    // Ends the level of the previous field's value, as begin_value does for list elements.
    if (f.value_open) {
        --depth_;
        f.value_open = false;
    }
    if (pretty()) {
        if (f.count > 0) out_ += ',';
        line_and_indent(indent_level());
    } else if (f.count > 0) {
        out_ += ',';
    }
    ++f.count;
    // Lets exactly one value follow; begin_value clears the flag and refuses a second value
    // without a new name.
    f.field_due = true;
    identifier(name);
    out_ += pretty() ? ": " : ":";
}

void Writer::end_struct() { close(Kind::Struct, ')'); }

void Writer::begin_list() {
    if (!begin_value()) return;
    out_ += '[';
    open(Kind::List);
}

void Writer::end_list() { close(Kind::List, ']'); }

void Writer::begin_tuple() {
    if (!begin_value()) return;
    out_ += '(';
    open(Kind::Tuple);
}

void Writer::end_tuple() { close(Kind::Tuple, ')'); }

void Writer::begin_some() {
    if (!begin_value()) return;
    out_ += "Some(";
    open(Kind::Some);
}

void Writer::end_some() { close(Kind::Some, ')'); }

void Writer::none() {
    if (begin_value()) out_ += "None";
}

void Writer::unit_variant(std::string_view name) {
    if (begin_value()) identifier(name);
}

void Writer::write_bool(bool v) {
    if (begin_value()) out_ += v ? "true" : "false";
}

void Writer::write_f32(float v) {
    if (begin_value()) out_ += format_f32(v);
}

void Writer::write_f64(double v) {
    if (begin_value()) out_ += format_f64(v);
}

void Writer::write_string(std::string_view text) {
    if (!begin_value()) return;
    // append_quoted would quietly replace bad bytes with U+FFFD, so the text is refused first. The
    // separator already written does no harm, as finish returns the error instead of the output.
    if (!detail::valid_utf8(text)) {
        fail("string contains invalid UTF-8");
        return;
    }
    append_quoted(out_, text);
}

// Callable only on an rvalue, because it moves the error or the text out of the writer.
std::expected<std::string, Error> Writer::finish() && {
    if (ok() && !frames_.empty()) fail("Unbalanced close");
    if (error_) return std::unexpected(std::move(*error_));
    return std::move(out_);
}

}  // namespace kro_ron
