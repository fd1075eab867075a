/*
 * Keeps particles as twelve parallel arrays, where one index means the same particle in each
 * array. Size, seed and colour sit together in look; the other fields have arrays of their own.
 * Because the arrays must stay equally long, clear, push_back and fillFromBack change all of them
 * together. Reading by index gathers a copy, so a change to that copy reaches the list only
 * through set.
 */
#include "engine/particles/particle_config.h"

namespace Ozra::Particles {

void ParticleList::clear()
{
    age.clear();
    life.clear();
    x.clear();
    y.clear();
    z.clear();
    vx.clear();
    vy.clear();
    vz.clear();
    rotation.clear();
    spin.clear();
    instance.clear();
    look.clear();
}

void ParticleList::push_back(const ParticleRecord& p)
{
    age.push_back(p.age);
    life.push_back(p.life);
    x.push_back(p.position.x);
    y.push_back(p.position.y);
    z.push_back(p.position.z);
    vx.push_back(p.velocity.x);
    vy.push_back(p.velocity.y);
    vz.push_back(p.velocity.z);
    rotation.push_back(p.rotation);
    spin.push_back(p.spin);
    instance.push_back(p.instance);
    look.push_back({p.width, p.height, p.seed, p.colour});
}

const ParticleRecord ParticleList::operator[](size_t i) const
{
    const ParticleLook& l = look[i];
    ParticleRecord p;
    p.age = age[i];
    p.life = life[i];
    p.width = l.width;
    p.height = l.height;
    p.position = {x[i], y[i], z[i]};
    p.seed = l.seed;
    p.velocity = {vx[i], vy[i], vz[i]};
    p.colour = l.colour;
    p.instance = instance[i];
    p.rotation = rotation[i];
    p.spin = spin[i];
    return p;
}

void ParticleList::set(size_t i, const ParticleRecord& p)
{
    age[i] = p.age;
    life[i] = p.life;
    x[i] = p.position.x;
    y[i] = p.position.y;
    z[i] = p.position.z;
    vx[i] = p.velocity.x;
    vy[i] = p.velocity.y;
    vz[i] = p.velocity.z;
    rotation[i] = p.rotation;
    spin[i] = p.spin;
    instance[i] = p.instance;
    look[i] = {p.width, p.height, p.seed, p.colour};
}

// Needs a non-empty list and does not keep order. With 5 particles, fillFromBack(1) copies
// particle 4 to index 1 and leaves 4; on the last index it copies the particle onto itself, then
// drops it.
void ParticleList::fillFromBack(size_t i)
{
    set(i, (*this)[size() - 1]);
    age.pop_back();
    life.pop_back();
    x.pop_back();
    y.pop_back();
    z.pop_back();
    vx.pop_back();
    vy.pop_back();
    vz.pop_back();
    rotation.pop_back();
    spin.pop_back();
    instance.pop_back();
    look.pop_back();
}

}  // namespace Ozra::Particles
