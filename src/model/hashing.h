/*
 * Folds values into one size_t, where one() picks the hash by type and mix() joins it to the
 * running seed. Mixing depends on order, so swapping two fields normally changes the result.
 */
#pragma once

// Field-by-field hashing of records: Hashing::fields(seed, a, b, ...) combines every field in
// order, looking through optionals, lists and maps.

#include <QHash>
#include <QList>
#include <QMap>

#include <optional>

namespace Hashing {

inline size_t mix(size_t seed, size_t value)
{
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

// Declared ahead of the definitions so that nested containers, such as an optional list, find the
// right overload.
template <typename T> size_t one(const T &value);
template <typename T> size_t one(const std::optional<T> &value);
template <typename T> size_t one(const QList<T> &value);
template <typename K, typename V> size_t one(const QMap<K, V> &value);

template <typename T> size_t one(const T &value)
{
    using ::qHash;
    return qHash(value, 0);
}

template <typename T> size_t one(const std::optional<T> &value)
{
    // An empty optional gives 0, while one holding a value that hashes to 0 still gives something
    // else.
    return value ? mix(1, one(*value)) : 0;
}

template <typename T> size_t one(const QList<T> &value)
{
    size_t seed = size_t(value.size());
    for (const T &item : value)
        seed = mix(seed, one(item));
    return seed;
}

template <typename K, typename V> size_t one(const QMap<K, V> &value)
{
    // Maps iterate in key order, so insertion order has no effect.
    size_t seed = size_t(value.size());
    for (auto it = value.begin(); it != value.end(); ++it)
        seed = mix(mix(seed, one(it.key())), one(it.value()));
    return seed;
}

template <typename... Fields> size_t fields(size_t seed, const Fields &...values)
{
    ((seed = mix(seed, one(values))), ...);
    return seed;
}

} // namespace Hashing
