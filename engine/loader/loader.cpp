/*
 * Turns names and values into the fixed-size property records that loaders hand to their
 * receivers, finds them again by name, and formats diagnostic messages. Numbers, flags and handles
 * pass through makeValue, which copies raw bytes into the value buffer, while strings have their
 * own constructor.
 */
#include "engine/loader/loader.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

LoaderProperty::LoaderProperty(std::string_view propertyName, std::string_view text)
{
    type = kString;
    setName(propertyName);
    // At most 299 characters go into the zeroed 300-byte buffer, so the text stays terminated.
    std::size_t n = std::min(text.size(), kValueSize - 1);
    std::memcpy(value, text.data(), n);
}

LoaderProperty::LoaderProperty(std::string_view propertyName, const Ozra::float4& v)
{
    *this = makeValue(kFloat4, propertyName, v);
}

void LoaderProperty::setName(std::string_view propertyName)
{
    // Clearing first leaves a zero after the 31 characters at most that follow; findProperty
    // compares the name as a C string.
    std::memset(name, 0, sizeof name);
    std::memcpy(name, propertyName.data(), std::min(propertyName.size(), kNameSize - 1));
}

LoaderProperty LoaderProperty::makeBool(std::string_view propertyName, bool v)
{
    // Stored as one byte, 0 or 1, which is the byte asBool reads.
    return makeValue(kBool, propertyName, uint8_t(v ? 1 : 0));
}

LoaderProperty LoaderProperty::makeInt(std::string_view propertyName, int32_t v) { return makeValue(kInt, propertyName, v); }

LoaderProperty LoaderProperty::makeFloat(std::string_view propertyName, float v)
{
    return makeValue(kFloat, propertyName, v);
}

LoaderProperty LoaderProperty::makeFloat3(std::string_view propertyName, const Ozra::float3& v)
{
    return makeValue(kFloat3, propertyName, v);
}

LoaderProperty LoaderProperty::makeReference(std::string_view propertyName, LoaderHandle handle)
{
    return makeValue(kReference, propertyName, handle);
}

const LoaderProperty* findProperty(const LoaderArray<LoaderProperty>& properties, std::string_view name)
{
    for (const LoaderProperty& p : properties)
        if (name == p.name) return &p;
    return nullptr;
}

namespace Loader {

void sendMessage(ILoader::IOnLoad* callbacks, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    sendMessageV(callbacks, format, args);
    va_end(args);
}

void sendMessageV(ILoader::IOnLoad* callbacks, const char* format, va_list args)
{
    // Without a receiver the text is not even formatted.
    if (!callbacks) return;
    char text[400];
    std::vsnprintf(text, sizeof text, format, args);
    callbacks->onMessage(text);
}

}  // namespace Loader
