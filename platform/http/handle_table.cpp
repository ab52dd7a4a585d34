/*
 * Keeps the layer's handles as plain numbers in a mutex-guarded map from id to shared object, and
 * gives each object a closed flag, a guarded settings copy and weak links to the handles opened
 * under it. Register hands out ids counting up from 1, so a handle is never null. Lookup returns a
 * shared reference that keeps the object alive even if Remove runs on another thread meanwhile.
 * Close sets the flag, then Wake walks the children, and a subclass may override Wake.
 */
#include "platform/http/handle_table.h"

#include <algorithm>
#include <unordered_map>

namespace tarvell::platform::http::detail {

// Any value of 0 or below becomes kInfiniteMs, so 0 and -1 both mean no limit; 5000 stays 5000.
int NormaliseTimeout(int ms)
{
    return ms <= 0 ? kInfiniteMs : ms;
}

void CObject::Close()
{
    m_closed = true;
    Wake();
}

void CObject::AddChild(const std::shared_ptr<CObject>& child)
{
    std::lock_guard lock(m_childMutex);
    // Links to children that are already freed are dropped on each add, so the list stays bounded
    // by the live children plus the new one.
    m_children.erase(std::remove_if(m_children.begin(), m_children.end(), [](const auto& w) { return w.expired(); }),
                     m_children.end());
    m_children.push_back(child);
}

void CObject::Wake()
{
    // Children are turned into strong references under the mutex and woken after it is released,
    // so a child's Wake never runs with this object's child mutex held, and no child can be freed
    // mid-call.
    std::vector<std::shared_ptr<CObject>> live;
    {
        std::lock_guard lock(m_childMutex);
        for (auto& w : m_children) {
            if (auto c = w.lock())
                live.push_back(std::move(c));
        }
    }
    for (auto& c : live)
        c->Wake();
}

TSettings CObject::GetSettings() const
{
    std::lock_guard lock(m_settingsMutex);
    return m_settings;
}

TTimeouts CObject::GetTimeouts() const
{
    std::lock_guard lock(m_settingsMutex);
    return m_settings.timeouts;
}

namespace {

std::mutex g_tableMutex;
std::unordered_map<std::uintptr_t, std::shared_ptr<CObject>> g_table;
std::uintptr_t g_nextId = 1;

} // namespace

HINTERNET Register(std::shared_ptr<CObject> object)
{
    std::lock_guard lock(g_tableMutex);
    // Ids count up from 1, so the value 0, which is the null handle, never names an object.
    const std::uintptr_t id = g_nextId++;
    g_table.emplace(id, std::move(object));
    return reinterpret_cast<HINTERNET>(id);
}

std::shared_ptr<CObject> Lookup(HINTERNET handle)
{
    std::lock_guard lock(g_tableMutex);
    auto it = g_table.find(reinterpret_cast<std::uintptr_t>(handle));
    return it == g_table.end() ? nullptr : it->second;
}

std::shared_ptr<CObject> Remove(HINTERNET handle)
{
    std::lock_guard lock(g_tableMutex);
    auto it = g_table.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == g_table.end())
        return nullptr;
    std::shared_ptr<CObject> object = std::move(it->second);
    g_table.erase(it);
    return object;
}

} // namespace tarvell::platform::http::detail
