/*
 * Flies a detached view from polled input: update() flips the camera on or off, passes the
 * slow-motion factor to the runtime, then moves the position and turns yaw and pitch by key bits
 * and sticks. transform() turns that state into a world matrix. Both take their heading from
 * direction(), and nothing after the toggle runs while the camera is off.
 */
#include "game/onr/camera/free_camera.h"

#include <cmath>
#include <numbers>

#include "game/onr/onr_system.h"

int FreeCamera::slowMotionId = -1;

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kPitchLimit = kPi / 2 - 0.01f;

}  // namespace

Ozra::float3 FreeCamera::direction() const
{
    return {std::sin(yaw) * std::cos(pitch), std::cos(yaw) * std::cos(pitch), std::sin(pitch)};
}

void FreeCamera::update(float dt)
{
    if (!input) return;
    if (input->togglePressed()) active = !active;
    if (!active) return;

    // Slow motion: one request of our own, updated while the factor stays below 1.
    const float factor = input->slowMotionFactor();
    // The runtime is asked only when the factor changes. Going from 1 to 0.5 opens a request with
    // id -1, 0.5 to 0.25 passes the held id, and back to 1 cancels it.
    if (factor != lastSlowMotion) {
        if (system) {
            if (slowMotionId != -1) {
                if (factor >= 1.0f) {
                    system->cancelSlowMotion(slowMotionId);
                    slowMotionId = -1;
                } else if (factor < 1.0f) {
                    slowMotionId = system->requestSlowMotion(factor, false, slowMotionId, 0.0f);
                }
            } else if (factor < 1.0f) {
                slowMotionId = system->requestSlowMotion(factor, false, -1, 0.0f);
            }
        }
        lastSlowMotion = factor;
    }

    const float speed = (minimumSpeed + input->speedFactor() * (maximumSpeed - minimumSpeed)) * dt;
    const Ozra::float3 forward = direction();
    const Ozra::float3 side = {std::sin(yaw + kPi / 2), std::cos(yaw + kPi / 2), 0.0f};
    // Key turns are a fixed 1.8 degrees an update whatever dt is, while the speed above is scaled
    // by dt.
    const float step = kPi / 100;
    if (keyWord & kPitchUp) pitch += step;
    if (keyWord & kPitchDown) pitch -= step;
    if (keyWord & kYawLeft) yaw += step;
    if (keyWord & kYawRight) yaw -= step;
    if (keyWord & kForward) position = position + forward * speed;
    if (keyWord & kBack) position = position - forward * speed;
    if (keyWord & kLeft) position = position - side * speed;
    if (keyWord & kRight) position = position + side * speed;
    if (keyWord & kUp) position.z += speed;
    if (keyWord & kDown) position.z -= speed;
    if (keyWord & kUpToo) position.z += speed;
    if (keyWord & kLevel) yaw = 0.0f, pitch = 0.0f;

    const float turn = dt * (input->turnSpeedFactor() * 2 * kPi / 3 + kPi / 12);
    float rx = 0, ry = 0, lx = 0, ly = 0;
    input->rightStick(rx, ry);
    input->leftStick(lx, ly);
    position.z += input->riseAmount() - input->lowerAmount();

    // The stick's length enters both here and through lx and ly, so travel grows with deflection
    // to the power 1.5: at speed 0.04 full deflection moves 0.2, a quarter 0.025.
    const float k = std::sqrt(std::sqrt(lx * lx + ly * ly) * speed);
    position = position - forward * (ly * k) + side * (lx * k);

    yaw += rx * turn;
    pitch -= ry * turn;
    // Past vertical the pitch falls back to 0.01 short of it; a direction parallel to the up axis
    // would leave lookAt() without a side.
    if (pitch > kPi / 2) pitch = kPitchLimit;
    if (pitch < -kPi / 2) pitch = -kPitchLimit;
    keyWord &= ~uint32_t(kAllKeys);
}

Ozra::float3x4 FreeCamera::transform() const
{
    Ozra::float3x4 view;
    Ozra::float4x4::lookAt(view, position, position + direction() * 100.0f, {0, 0, 1});
    // The roll turns the view about its own axis.
    const float r = input ? input->roll() : 0.0f;
    Ozra::float3x4 roll = Ozra::float3x4::identity();
    roll(0, 0) = std::cos(r), roll(0, 1) = std::sin(r);
    roll(1, 0) = -std::sin(r), roll(1, 1) = std::cos(r);
    Ozra::float3x4 rolled;
    Ozra::float3x4::multiply(rolled, roll, view);
    // lookAt() gives world to view, so the roll is multiplied on the view side and the inverse
    // yields the world transform.
    Ozra::float3x4::inverse(rolled);
    return rolled;
}
