// The once-only modules and sub-modules: T::instance() makes the object on
// first use and keeps it for the life of the process.
#pragma once

namespace Ozra {

template <class T>
class Singleton {
public:
    static T* instance()
    {
        // Never destroyed: no static destructor can pull it from under a user.
        static T* object = new T;
        return object;
    }

protected:
    Singleton() = default;
    ~Singleton() = default;
};

}  // namespace Ozra
