#include "engine/loader/loader.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

LoaderProperty::LoaderProperty(std::string_view propertyName, std::string_view text)
{
    type = kString;
    setName(propertyName);
    std::size_t n = std::min(text.size(), kValueSize - 1);
    std::memcpy(value, text.data(), n);
}

LoaderProperty::LoaderProperty(std::string_view propertyName, const Ozra::float4& v)
{
    type = kFloat4;
    setName(propertyName);
    std::memcpy(value, &v, sizeof v);
}

void LoaderProperty::setName(std::string_view propertyName)
{
    std::memset(name, 0, sizeof name);
    std::memcpy(name, propertyName.data(), std::min(propertyName.size(), kNameSize - 1));
}

LoaderProperty LoaderProperty::makeBool(std::string_view propertyName, bool v)
{
    LoaderProperty p;
    p.type = kBool;
    p.setName(propertyName);
    p.value[0] = v ? 1 : 0;
    return p;
}

LoaderProperty LoaderProperty::makeInt(std::string_view propertyName, int32_t v)
{
    LoaderProperty p;
    p.setName(propertyName);
    std::memcpy(p.value, &v, sizeof v);
    return p;
}

LoaderProperty LoaderProperty::makeFloat(std::string_view propertyName, float v)
{
    LoaderProperty p;
    p.type = kFloat;
    p.setName(propertyName);
    std::memcpy(p.value, &v, sizeof v);
    return p;
}

LoaderProperty LoaderProperty::makeFloat3(std::string_view propertyName, const Ozra::float3& v)
{
    LoaderProperty p;
    p.type = kFloat3;
    p.setName(propertyName);
    std::memcpy(p.value, &v, sizeof v);
    return p;
}

LoaderProperty LoaderProperty::makeReference(std::string_view propertyName, LoaderHandle handle)
{
    LoaderProperty p;
    p.type = kReference;
    p.setName(propertyName);
    std::memcpy(p.value, &handle, sizeof handle);
    return p;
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
    if (!callbacks) return;
    char text[400];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    callbacks->onMessage(text);
}

}  // namespace Loader
