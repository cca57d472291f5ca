/*
 * Keeps typed, named settings in a vector in declaration order, with a map from name to index, and
 * reads and writes them as children of an XML element. Each typed setter finds the parameter by
 * name and type, clips numbers or refuses strings against the limits, and stores through a path
 * that notifies listeners only when the value changes. Text from a file or from set() goes through
 * setFromText into the same typed setters, so the same limits and notifications apply. load() and
 * save() share the file name and lock flag: a load fixes the path that save() later writes, and a
 * file that existed but could not be opened blocks saving over it.
 */
#include "toolkit/configuration.h"

#include "toolkit/file.h"
#include "toolkit/log.h"
#include "toolkit/peertext.h"
#include "toolkit/stringutil.h"
#include "toolkit/xmlelement.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <iterator>

namespace brix
{
// Set by the first configuration constructed and cleared only when that one is destroyed; after
// that, the next one constructed takes the place, not one that already lives.
Configuration* Configuration::m_Instance = nullptr;

namespace
{
// Whether a number can be read at the start of the text (after whitespace), as the
// string conversions would read it.
bool startsWithNumber(const std::string& text, bool allowPoint)
{
    // Only a sign, then for floats one point, may stand before the first digit: " -.5" reads with
    // allowPoint and not without it, while "+", "." and text of only whitespace never read.
    std::size_t position = text.find_first_not_of(" \t\n\r");
    if (position == std::string::npos)
        return false;
    if (text[position] == '+' || text[position] == '-')
        ++position;
    if (allowPoint && position < text.size() && text[position] == '.')
        ++position;
    return position < text.size() && std::isdigit(static_cast<unsigned char>(text[position]));
}
} // namespace

// Becomes the instance only when none is set, so a second configuration leaves the first one in
// place.
Configuration::Configuration(unsigned version) : mVersion(version)
{
    if (!m_Instance)
        m_Instance = this;
}

// Copies everything but the last error, which starts empty. The copy holds the same listener
// pointers, so those listeners hear changes made through either object.
Configuration::Configuration(const Configuration& other)
    : mVersion(other.mVersion), mFileName(other.mFileName), mFileLocked(other.mFileLocked),
      mParameters(other.mParameters), mIndexByName(other.mIndexByName), mListeners(other.mListeners)
{
    if (!m_Instance)
        m_Instance = this;
}

// Only the instance itself clears the pointer; another live configuration does not take its place
// here.
Configuration::~Configuration()
{
    if (m_Instance == this)
        m_Instance = nullptr;
}

// The index is the position in the vector and stays valid because parameters are never removed. A
// duplicate name returns -1 and leaves both containers untouched.
int Configuration::addParameter(const TParameter& parameter)
{
    if (mIndexByName.count(parameter.name))
    {
        Log::error("Attempt to add a duplicate configuration parameter '%s'", parameter.name.c_str());
        return -1;
    }
    int index = static_cast<int>(mParameters.size());
    mParameters.push_back(parameter);
    mIndexByName[parameter.name] = index;
    Log::debug("Added configuration parameter '%s' at index %d", parameter.name.c_str(), index);
    return index;
}

bool Configuration::addBooleanParameter(const std::string& name, bool defaultValue, unsigned version)
{
    // The stored value starts at 0.0, so a default of true is set and announced to listeners while
    // a default of false matches and is not announced.
    if (addParameter({name, BOOLEAN, std::string(), 0.0, 0.0, 1.0, version}) < 0)
        return false;
    setBoolean(name, defaultValue);
    return true;
}

bool Configuration::addIntegerParameter(const std::string& name, int defaultValue, int minimum, int maximum,
                                        unsigned version)
{
    // The default passes through the clipping of setInteger: a default of 50 with limits 0 and 10
    // is stored as 10.
    if (addParameter({name, INTEGER, std::string(), 0.0, double(minimum), double(maximum), version}) < 0)
        return false;
    setInteger(name, defaultValue);
    return true;
}

bool Configuration::addFloatParameter(const std::string& name, float defaultValue, float minimum,
                                      float maximum, unsigned version)
{
    // A NaN default is refused by setFloat, and the parameter keeps its starting value of 0.0
    // while the declaration still answers true.
    if (addParameter({name, FLOAT, std::string(), 0.0, double(minimum), double(maximum), version}) < 0)
        return false;
    setFloat(name, defaultValue);
    return true;
}

bool Configuration::addStringParameter(const std::string& name, const std::string& defaultValue,
                                       int minimumLength, int maximumLength, unsigned version)
{
    // The default is already stored by the declaration, so setString only compares it; a default
    // outside the length limits is refused there but stays stored, and no listener hears of it.
    if (addParameter(
            {name, STRING, defaultValue, 0.0, double(minimumLength), double(maximumLength), version}) < 0)
        return false;
    setString(name, defaultValue);
    return true;
}

// Answers -1 for an unknown name. All setters, getters, load and set locate parameters through
// this lookup.
int Configuration::findParameter(const std::string& name) const
{
    auto found = mIndexByName.find(name);
    if (found == mIndexByName.end())
    {
        Log::debug("Access to non-existing configuration parameter '%s'", name.c_str());
        return -1;
    }
    return found->second;
}

// The pointer points into the vector and is only valid until the next parameter is added, because
// the vector may then reallocate.
const Configuration::TParameter* Configuration::findTyped(const std::string& name, int type) const
{
    int index = findParameter(name);
    if (index < 0)
        return nullptr;
    if (mParameters[index].type != type)
    {
        Log::debug("Configuration parameter type conflict '%s'", name.c_str());
        return nullptr;
    }
    return &mParameters[index];
}

// Listeners are notified only when the value actually changes; storing an equal value answers true
// without any notification.
bool Configuration::storeNumber(int index, double value)
{
    TParameter& parameter = mParameters[index];
    if (parameter.value == value)
        return true;
    parameter.value = value;
    notify(parameter.name);
    return true;
}

bool Configuration::setBoolean(const std::string& name, bool value)
{
    const TParameter* parameter = findTyped(name, BOOLEAN);
    if (!parameter)
        return false;
    // The name is known to exist here, since findTyped succeeded, so operator[] finds it and
    // inserts nothing.
    return storeNumber(mIndexByName[name], value ? 1.0 : 0.0);
}

bool Configuration::setInteger(const std::string& name, int value)
{
    const TParameter* parameter = findTyped(name, INTEGER);
    if (!parameter)
        return false;
    // With limits 0 and 10, a value of 15 is stored as 10 and -3 as 0; with a minimum above the
    // maximum, for example 5 and 1, any value is stored.
    if (parameter->minimum <= parameter->maximum)
    {
        if (value > parameter->maximum)
        {
            // The limits came from ints in the declaration, so casting them back to int gives
            // exactly those numbers.
            value = static_cast<int>(parameter->maximum);
            Log::debug("Too high value for configration parameter '%s' clipped to %d", name.c_str(), value);
        }
        else if (value < parameter->minimum)
        {
            value = static_cast<int>(parameter->minimum);
            Log::debug("Too low value for configuration parameter '%s' clipped to %d", name.c_str(), value);
        }
    }
    return storeNumber(mIndexByName[name], value);
}

bool Configuration::setFloat(const std::string& name, float value)
{
    const TParameter* parameter = findTyped(name, FLOAT);
    if (!parameter)
        return false;
    // A NaN would pass every limit and reach the code that relies on them.
    if (std::isnan(value))
    {
        Log::debug("Invalid value for configuration parameter '%s'", name.c_str());
        return false;
    }
    // Infinities are clipped like any other value when limits apply; without limits they are
    // stored as they are.
    if (parameter->minimum <= parameter->maximum)
    {
        if (value > parameter->maximum)
        {
            // The limits came from floats widened to double, so narrowing them back is exact.
            value = static_cast<float>(parameter->maximum);
            Log::debug("Too high value for configuration parameter '%s' clipped to %f", name.c_str(), value);
        }
        else if (value < parameter->minimum)
        {
            value = static_cast<float>(parameter->minimum);
            Log::debug("Too low value for configuration parameter '%s' clipped to %f", name.c_str(), value);
        }
    }
    return storeNumber(mIndexByName[name], value);
}

bool Configuration::setString(const std::string& name, const std::string& value)
{
    const TParameter* parameter = findTyped(name, STRING);
    if (!parameter)
        return false;
    // A string is never cut to fit: a cut address or password would lead somewhere else.
    if (parameter->minimum <= parameter->maximum)
    {
        if (value.size() > parameter->maximum)
        {
            Log::error("Too long value for configuration parameter '%s' (%u bytes, at most %d) refused",
                       name.c_str(), static_cast<unsigned>(value.size()),
                       static_cast<int>(parameter->maximum));
            return false;
        }
        if (value.size() < parameter->minimum)
        {
            Log::error("Too short value for configuration parameter '%s' (%u bytes, at least %d) refused",
                       name.c_str(), static_cast<unsigned>(value.size()),
                       static_cast<int>(parameter->minimum));
            return false;
        }
    }
    // Looked up only after the checks pass, and the value is compared first so that an equal
    // string causes no notification.
    TParameter& stored = mParameters[mIndexByName[name]];
    if (stored.stringValue == value)
        return true;
    stored.stringValue = value;
    notify(name);
    return true;
}

bool Configuration::set(const std::string& name, const std::string& text)
{
    // An unknown name answers false before any text is read.
    int index = findParameter(name);
    return index >= 0 && setFromText(index, text);
}

bool Configuration::setFromText(int index, const std::string& text)
{
    // By copy: a listener told of the change may declare parameters and move the stored name.
    const std::string name = mParameters[index].name;
    switch (mParameters[index].type)
    {
    case BOOLEAN:
    {
        // Leading whitespace is skipped, then only the first letters are compared, so " true"
        // reads as true and "1" or "0" do not read at all.
        std::size_t start = text.find_first_not_of(" \t\n\r");
        if (start == std::string::npos)
            return false;
        if (text.compare(start, 4, "true") == 0)
            return setBoolean(name, true);
        if (text.compare(start, 5, "false") == 0)
            return setBoolean(name, false);
        return false;
    }
    case INTEGER:
        // The check refuses text without a leading number before any conversion happens, so such
        // text changes nothing.
        return startsWithNumber(text, false) && setInteger(name, StringUtil::stringToInt(text));
    case FLOAT:
        return startsWithNumber(text, true) && setFloat(name, StringUtil::stringToFloat(text));
    // Strings land here; for a parameter of any other type, setString answers false through its
    // type check.
    default:
        return setString(name, text);
    }
}

// An unknown name or a wrong type reads as false, 0, 0.0 or an empty string, the same as a stored
// value of that kind.
bool Configuration::getBoolean(const std::string& name) const
{
    const TParameter* parameter = findTyped(name, BOOLEAN);
    return parameter && parameter->value != 0.0;
}

int Configuration::getInteger(const std::string& name) const
{
    const TParameter* parameter = findTyped(name, INTEGER);
    return parameter ? static_cast<int>(parameter->value) : 0;
}

float Configuration::getFloat(const std::string& name) const
{
    const TParameter* parameter = findTyped(name, FLOAT);
    return parameter ? static_cast<float>(parameter->value) : 0.0f;
}

const std::string& Configuration::getString(const std::string& name) const
{
    // A static object is used because the returned reference must outlive the call when no
    // parameter is found.
    static const std::string EMPTY;
    const TParameter* parameter = findTyped(name, STRING);
    // The reference points into the vector and is only valid until a parameter is added.
    return parameter ? parameter->stringValue : EMPTY;
}

std::string Configuration::get(const std::string& name) const
{
    // An unknown name answers an empty string, which is also what an empty string parameter
    // answers.
    int index = findParameter(name);
    if (index < 0)
        return std::string();
    const TParameter& parameter = mParameters[index];
    switch (parameter.type)
    {
    case BOOLEAN:
        return parameter.value != 0.0 ? "1" : "0";
    case INTEGER:
        return StringUtil::toString(static_cast<int>(parameter.value));
    case FLOAT:
        return StringUtil::toString(static_cast<float>(parameter.value), 6);
    default:
        return parameter.stringValue;
    }
}

bool Configuration::fail(const std::string& context, const std::string& reason)
{
    // Only the reason is kept; the context is only logged. For example, a file that cannot be
    // opened keeps just the system message as its last error.
    mLastError = reason;
    Log::error(context + reason);
    return false;
}

bool Configuration::load(const std::string& path)
{
    // The path is kept before any check, so save() targets it even when this load fails; the lock
    // flag is cleared on every call.
    mFileName = path;
    mFileLocked = false;
    // The open check comes first because it answers empty for a missing file; only after it does a
    // missing file count as a plain fresh start.
    const std::string refused = File::openFailure(path);
    if (!refused.empty())
    {
        mFileLocked = true;
        return fail("Configuration file '" + path + "' cannot be opened: ", refused);
    }
    if (!File::fileExists(path))
    {
        Log::info("No configuration file '%s' found", path.c_str());
        return true;
    }
    // The element is filled by the load from the file; a negative result means the file was not
    // read whole.
    XMLElement root("");
    int result = root.load(path);
    if (result < 0)
        return fail("Configuration file '" + path + "' loading failed (" + StringUtil::toString(result) +
                        "): ",
                    XMLElement::getLastError());
    return load(&root);
}

bool Configuration::load(const XMLElement* root)
{
    if (!root)
        return false;
    // A file without a version reads as version 0, so every parameter declared with a version
    // above 0 keeps its current value.
    const unsigned fileVersion = static_cast<unsigned>(root->getValueAsInteger("version", 0));
    // By index and by copy: a listener called from a setter may declare more parameters.
    for (std::size_t index = 0; index < mParameters.size(); ++index)
    {
        const std::string name = mParameters[index].name;
        // For example, a file of version 2 gives no value to a parameter declared with version 3,
        // whose meaning changed after that file was written.
        if (fileVersion < mParameters[index].version)
        {
            Log::debug("Configuration parameter '%s' value ignored (interpretation changed between versions)",
                       name.c_str());
            continue;
        }
        const XMLElement* element = root->findChild(name);
        if (!element)
        {
            Log::debug("No value for configuration parameter '%s'", name.c_str());
            continue;
        }
        // The value is quoted as far as a log line holds it: a file edited by hand holds anything.
        // A string is refused only for its length, which its setter has said.
        if (!setFromText(static_cast<int>(index), element->getValue()) && mParameters[index].type != STRING)
            Log::error("Invalid value '%s' for configuration parameter '%s' ignored",
                       PeerText::forLog(element->getValue()).c_str(), name.c_str());
    }
    // Refused or missing values do not make the load fail; only the file itself can.
    return true;
}

bool Configuration::save()
{
    // A configuration that was never loaded from a path has nowhere to save.
    if (mFileName.empty())
        return fail("", "Attempt to save configuration without file name (not loaded from a file)");
    return save(mFileName);
}

bool Configuration::save(const std::string& path)
{
    // Only the path whose load found an unopenable file is refused; saving under any other path is
    // allowed.
    if (mFileLocked && path == mFileName)
        return fail("", "Configuration file '" + path + "' could not be read and is not written over");
    // The tree is built from scratch, so every declared parameter is written, including ones still
    // at their defaults.
    XMLElement root("configuration");
    save(&root);
    int result = root.save(path, true);
    if (result < 0)
        return fail("Configuration saving to file '" + path + "' failed (" + StringUtil::toString(result) +
                        "): ",
                    XMLElement::getLastError());
    return true;
}

bool Configuration::save(XMLElement* root) const
{
    if (!root)
        return false;
    // The configuration's own version goes first, so that a later load can compare it with each
    // parameter's version.
    root->findChild("version", true)->setValue(static_cast<int>(mVersion));
    // Parameters are written in declaration order, each under its own name path, in the same form
    // that setFromText reads back.
    for (const TParameter& parameter : mParameters)
    {
        XMLElement* element = root->findChild(parameter.name, true);
        switch (parameter.type)
        {
        case BOOLEAN:
            element->setValue(parameter.value != 0.0);
            break;
        case INTEGER:
            element->setValue(static_cast<int>(parameter.value));
            break;
        case FLOAT:
            element->setValue(static_cast<float>(parameter.value));
            break;
        default:
            element->setValue(parameter.stringValue);
        }
    }
    return true;
}

void Configuration::addListener(Listener* listener)
{
    // Null and duplicate listeners are ignored, so each listener is called once per change, in the
    // order it was added.
    if (listener && std::find(mListeners.begin(), mListeners.end(), listener) == mListeners.end())
        mListeners.push_back(listener);
}

void Configuration::removeListener(Listener* listener)
{
    // Removing a listener that was never added does nothing.
    mListeners.remove(listener);
}

void Configuration::notify(const std::string name)
{
    // A listener may add or remove listeners while it is told; one removed meanwhile is not
    // called any more.
    const std::list<Listener*> listeners = mListeners;
    // The copy is a snapshot: listeners added during a notification first hear the next change,
    // and any removed meanwhile are skipped by the check against the live list.
    for (Listener* listener : listeners)
        if (std::find(mListeners.begin(), mListeners.end(), listener) != mListeners.end())
            listener->onParameterChange(name);
}

void Configuration::updateAllParameters()
{
    // The size is read on each round, so parameters declared by a listener during the loop are
    // also reported.
    for (std::size_t index = 0; index < mParameters.size(); ++index)
        notify(std::string(mParameters[index].name));
}
} // namespace brix
