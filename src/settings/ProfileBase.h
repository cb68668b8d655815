#pragma once
// A settings record kept under one root key: Save, Load and SetDefaults, and the changed flag
// that Save looks at.
#include "settings/RegistryAccess.h"

class ProfileBase : public RegistryAccess {
public:
    explicit ProfileBase(const QString& rootKeyPath) : RegistryAccess(rootKeyPath) { }
    ~ProfileBase() override = default;

    virtual bool Save() = 0;
    virtual bool Load() = 0;
    virtual bool SetDefaults() = 0;

    // Whoever changes a field marks the record changed; the flag stays set for the whole run.
    void SetChanged() { m_changed = true; }
    bool IsChanged() const { return m_changed; }

private:
    bool m_changed = false;
};
