// Shared ownership of render resources: a resource's link to a count block
// kept by whoever hands the resource out, and the manager that frees it.
#pragma once

#include <cstdint>

#include "engine/render/device/render_resource.h"

namespace Ozra {

// Frees resources of type T when their last shared user lets go.
template <typename T>
class IResourceManager {
public:
    virtual void release(T* resource) = 0;
    virtual ~IResourceManager() = default;
};

// A count block shared by the users of one resource.
template <typename T>
struct RefCountedBase {
    int32_t refCount = 0;  // changed by atomicIncrement / atomicDecrement only
    IResourceManager<T>* manager = nullptr;
};

// The managed-resource link: null unless a sharing manager set it.
template <typename T>
class ManagedResource {
public:
    RefCountedBase<T>* managedLink = nullptr;
};

}  // namespace Ozra

namespace Ozra_render {

// A render resource of type T; dropped through releaseRenderResource.
template <typename T>
class IRenderResource : public IRenderResource_Base {};

}  // namespace Ozra_render
