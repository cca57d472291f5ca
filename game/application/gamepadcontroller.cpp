/*
 * Turns one gamepad's raw axes and buttons into the per-tick input record of a player's
 * controller. The constructor loads the layouts and binds them to the pad's joystick index, then
 * initializeDevice looks for the joysticks again and picks a layout: the named one, one detected
 * from the device identifier, or else the first one the file has. Joystick events only pass
 * through to the layout's listener side, which keeps the pad's state. update reads that state each
 * tick, applies the dead zones and thresholds, packs the buttons and hands the record to addInput.
 * A file-level set keeps a missing pad from being logged at every rebuild of the controllers.
 */
#include "game/application/gamepadcontroller.h"

#include "engine/core/inputmanager.h"
#include "game/application/controltext.h"
#include "toolkit/log.h"

#include <cmath>
#include <set>
#include <vector>

namespace game
{
namespace
{
// The hint shown for each action; getControlText looks the action up here.
const TControlText PAD_TEXTS[] = {{"WALK", "left stick"},
                                  {"AIM", "right stick"},
                                  {"JUMP", "lower action button"},
                                  {"CROUCH", "left stick down"},
                                  {"INTERACT", "leftmost action button"},
                                  {"SHOOT", "right trigger button"},
                                  {"SWITCH", "upper action button"},
                                  {"RELOAD", "rightmost action button"},
                                  {"SHIELD", "left trigger button"},
                                  {"INFO", "options/view button"}};

// The controller type of gamepad 0; gamepad n is this plus n.
const int FIRST_GAMEPAD_TYPE = 3;

// Gamepad indices already logged as missing; the controllers are remade at every settings
// change, and the game's main thread alone makes them.
std::set<unsigned int> missingReported;
} // namespace

const std::string GamePadController::AUTOMATIC_LAYOUT = "[Automatic]";
const std::string GamePadController::LAYOUT_FILE = "gamepads.xml";

GamePadController::GamePadController(unsigned short nodeId, unsigned int gamepadIndex,
                                     const std::string& layoutName)
    : Controller(nodeId), mGamepadIndex(gamepadIndex), mLayoutName(layoutName)
{
    // The layouts must be loaded and bound to the pad before initializeDevice sets or detects one.
    mLayout.loadLayouts(LAYOUT_FILE);
    mLayout.setJoystickDeviceIndex(gamepadIndex);
    initializeDevice();
}

void GamePadController::initializeDevice()
{
    using brix::InputManager;
    using brix::Log;

    // What the pad held before belongs to a device that may be gone.
    mLayout.resetState();
    InputManager* input = InputManager::getSingletonPtr();
    if (input)
    {
        // Turning the joystick device off and on again is how the joysticks are looked for again,
        // so a pad plugged in since is counted below.
        input->disableInputDevice(InputManager::JOYSTICK);
        input->enableInputDevice(InputManager::JOYSTICK);
    }
    const unsigned int number = mGamepadIndex + 1;
    // With no input manager, or an index not below the joystick count, the pad is missing: index 1
    // with one joystick attached is missing.
    mPresent = input && mGamepadIndex < input->getDeviceCount(InputManager::JOYSTICK);
    if (!mPresent)
    {
        // No pad is the common case, not a fault; said once until a pad turns up.
        if (missingReported.insert(mGamepadIndex).second)
            Log::info("No gamepad %u present", number);
        return;
    }
    // Forgetting the report lets a pad that goes missing again later be logged again.
    missingReported.erase(mGamepadIndex);

    // A named layout is used as given; a name the file lacks is only logged.
    if (mLayoutName != AUTOMATIC_LAYOUT)
    {
        if (!mLayout.setLayout(mLayoutName))
            Log::error("Unknown layout '%s' for gamepad %u", mLayoutName.c_str(), number);
        return;
    }
    // The identifier of the pad's device is what detectLayout matches the layouts against.
    const std::string device = input->getDeviceIdentifier(InputManager::JOYSTICK, mGamepadIndex);
    if (mLayout.detectLayout(device))
    {
        Log::info("Detected gamepad layout '%s' for gamepad %u (device id '%s')", mLayout.getLayout().c_str(),
                  number, device.c_str());
        return;
    }
    Log::error("Could not detect layout for gamepad %u (device id '%s')", number, device.c_str());
    // The fallback is the first layout name; with an empty file nothing is selected.
    std::vector<std::string> names;
    mLayout.getLayoutNames(names);
    if (!names.empty() && mLayout.setLayout(names.front()))
        Log::info("Using first available layout '%s'", names.front().c_str());
}

int GamePadController::getType() const
{
    // Gamepad 1 gives 3 + 1 = 4.
    return FIRST_GAMEPAD_TYPE + static_cast<int>(mGamepadIndex);
}

void GamePadController::update(unsigned short tick)
{
    using brix::GamepadLayout;

    mInput.tick = tick;
    const float walk = mLayout.getAxisPosition(GamepadLayout::AXIS_LEFT_X);
    // Readings inside the dead zone become 0, others pass unscaled: -0.05 walks nowhere, 0.3 stays
    // 0.3.
    mInput.move = std::fabs(walk) < WALK_DEAD_ZONE ? 0.0f : walk;

    const float aimX = mLayout.getAxisPosition(GamepadLayout::AXIS_RIGHT_X);
    const float aimY = -mLayout.getAxisPosition(GamepadLayout::AXIS_RIGHT_Y);
    const float length = std::sqrt(aimX * aimX + aimY * aimY);
    // The aim is a unit vector: (0.6, 0.6) has length 0.85 and becomes (0.707, 0.707); (0.5, 0.5)
    // has length 0.707, below 0.75, so the last aim is kept.
    if (length >= AIM_DEAD_ZONE)
    {
        mInput.aimX = aimX / length;
        mInput.aimY = aimY / length;
    }

    const float stickY = mLayout.getAxisPosition(GamepadLayout::AXIS_LEFT_Y);
    unsigned int buttons = 0;
    // Beyond 0.7 one way the left stick crouches, beyond -0.7 the other way it jumps; between them
    // neither.
    if (stickY > STICK_JUMP_CROUCH)
        buttons |= BUTTON_CROUCH;
    if (mLayout.getButtonState(GamepadLayout::BUTTON_ACTION_BOTTOM) || stickY < -STICK_JUMP_CROUCH)
        buttons |= BUTTON_JUMP;
    // Either the trigger's button or its analog axis past 0.5 shoots, so pads that report the
    // trigger only one way still shoot.
    if (mLayout.getButtonState(GamepadLayout::BUTTON_RIGHT_TRIGGER) ||
        mLayout.getAxisPosition(GamepadLayout::AXIS_RIGHT_TRIGGER) > TRIGGER_SHOOT)
        buttons |= BUTTON_SHOOT;
    if (mLayout.getButtonState(GamepadLayout::BUTTON_ACTION_TOP))
        buttons |= BUTTON_SWITCH;
    if (mLayout.getButtonState(GamepadLayout::BUTTON_ACTION_RIGHT))
        buttons |= BUTTON_RELOAD;
    if (mLayout.getButtonState(GamepadLayout::BUTTON_ACTION_LEFT))
        buttons |= BUTTON_INTERACT;
    if (mLayout.getButtonState(GamepadLayout::BUTTON_LEFT_TRIGGER))
        buttons |= BUTTON_SHIELD;
    // The buttons are rebuilt from zero each tick, so a released button clears by itself.
    mInput.buttons = buttons;
    // isInfoRequested returns what is read here, so it follows the select button's state at the
    // last update.
    mInfoHeld = mLayout.getButtonState(GamepadLayout::BUTTON_SELECT);
    addInput(mInput);
}

std::string GamePadController::getControlText(const std::string& action) const
{
    return findControlText(PAD_TEXTS, action);
}

bool GamePadController::isInfoRequested() const
{
    return mInfoHeld;
}

void GamePadController::onListenerEnable(bool enabled)
{
    if (!enabled)
    {
        // Aim is left as it was; only what would keep acting while input is lost is cleared.
        mInput.buttons = 0;
        mInput.move = 0.0f;
        mInfoHeld = false;
    }
    // The layout hears of the change either way, so its own state can follow.
    layoutListener().onListenerEnable(enabled);
}

void GamePadController::onJoystickMove(unsigned int joystick, unsigned int axis, float position)
{
    // Only forwarded: the layout keeps the position, and update reads it on the next tick.
    layoutListener().onJoystickMove(joystick, axis, position);
}

void GamePadController::onJoystickButtonPress(unsigned int joystick, unsigned int button)
{
    layoutListener().onJoystickButtonPress(joystick, button);
}

void GamePadController::onJoystickButtonRelease(unsigned int joystick, unsigned int button)
{
    layoutListener().onJoystickButtonRelease(joystick, button);
}
} // namespace game
