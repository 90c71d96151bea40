#pragma once
// Records whose fields are listed once: the list declares the members and
// drives every walk over them (the state text prints them in this order).
//
//   #define KRO_FOO_FIELDS(F) F(int, a, = 0) F(Vec3, b, {})
//   struct Foo { KRO_RECORD(Foo, KRO_FOO_FIELDS) };

#include <string_view>

#define KRO_RECORD_DECLARE_FIELD(type, name, ...) type name __VA_ARGS__;
#define KRO_RECORD_VISIT_FIELD(type, name, ...) visit(std::string_view(#name), name);

#define KRO_RECORD(Name, FIELDS)                              \
    FIELDS(KRO_RECORD_DECLARE_FIELD)                          \
    static constexpr std::string_view TYPE_NAME = #Name;      \
    template <class Visit>                                    \
    void for_each_field(Visit&& visit) const {                \
        FIELDS(KRO_RECORD_VISIT_FIELD)                        \
    }                                                         \
    friend bool operator==(const Name&, const Name&) = default;

// A variant without fields: printed as its bare name.
#define KRO_UNIT_RECORD(Name)                            \
    static constexpr std::string_view TYPE_NAME = #Name; \
    static constexpr bool UNIT = true;                   \
    friend bool operator==(const Name&, const Name&) = default;
