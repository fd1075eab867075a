// Writes physics files: a set of collision shapes, rigid bodies and constraints built with the
// physics library and written through its own serializer, with names registered for any of
// them (the game carries values in those names, pieces joined by 0x1F). Used by the bulletgen
// tool, the tests, the fuzz seeds and the benchmarks.
#pragma once

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <btBulletDynamicsCommon.h>

namespace ozra_writers {

// The pieces joined by the unit separator 0x1F.
std::string physicsName(std::initializer_list<std::string_view> pieces);

class PhysicsFileWriter {
public:
    PhysicsFileWriter() = default;
    ~PhysicsFileWriter();
    PhysicsFileWriter(const PhysicsFileWriter&) = delete;
    PhysicsFileWriter& operator=(const PhysicsFileWriter&) = delete;

    // Takes the shape; names it when name is given (an empty text registers "" as the name).
    template <class T>
    T* shape(T* s, const char* name = nullptr)
    {
        shapes_.push_back(s);
        setName(s, name);
        return s;
    }
    // A body of the shape with the mass (0: static) at the transform, written in this order.
    btRigidBody* body(btCollisionShape* shape, float mass, const btTransform& at, const char* name = nullptr);
    // Takes the constraint; constraints are written after every body.
    template <class T>
    T* constraint(T* c, const char* name = nullptr)
    {
        constraints_.push_back(c);
        setName(c, name);
        return c;
    }
    // Names any object (null: unnamed, the default).
    void setName(const void* object, const char* name);

    // The file: each body's shape once (in body order), the bodies, the constraints.
    std::vector<uint8_t> bytes() const;

private:
    std::vector<btCollisionShape*> shapes_;
    std::vector<btRigidBody*> bodies_;
    std::vector<btTypedConstraint*> constraints_;
    std::deque<std::string> names_;
    std::vector<std::pair<const void*, const char*>> registered_;
};

// A translation.
inline btTransform physicsAt(float x, float y, float z)
{
    return btTransform(btQuaternion::getIdentity(), btVector3(x, y, z));
}

}  // namespace ozra_writers
