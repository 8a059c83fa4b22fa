// An effect with named techniques, some of which the device "cannot run", that
// records what the renderer asks of it.
#pragma once
#include <string>
#include <vector>

#include "platform/d3dx9.h"

// Plays the part of a D3DX effect without a device: it looks techniques up by name, reports the
// chosen ones as invalid, and records the current technique, the parameters set and the lost and
// reset calls for a test to check. Handles are plain C strings, so a technique or parameter handle
// is simply its name. The drawing calls succeed without doing anything.
class MockEffect : public ID3DXEffect {
  public:
    // Techniques in order; those in `invalid` fail validation.
    MockEffect(std::vector<std::string> names, std::vector<std::string> invalid = {})
        : names_(std::move(names)), invalid_(std::move(invalid)) {}

    DWORD AddRef() override { return ++refs_; }
    // Counts down without deleting, so an instance can live on the stack of a test.
    DWORD Release() override { return --refs_; }
    // The handle points into names_, which does not change after construction, so it stays usable
    // for the life of the effect.
    D3DXHANDLE GetTechniqueByName(LPCSTR name) override {
        for (const std::string &n : names_)
            if (n == name)
                return n.c_str();
        return nullptr;
    }
    // Accepts an invalid technique too; a null handle is stored as an empty name.
    HRESULT SetTechnique(D3DXHANDLE technique) override {
        current = technique ? technique : "";
        set_calls++;
        return D3D_OK;
    }
    HRESULT ValidateTechnique(D3DXHANDLE technique) override {
        return technique && valid(technique) ? D3D_OK : D3DERR_INVALIDCALL;
    }
    HRESULT FindNextValidTechnique(D3DXHANDLE technique, D3DXHANDLE *next) override {
        size_t start = 0;
        if (technique) {
            // Compares text rather than addresses. An unknown name runs to the end, so the search
            // below finds nothing and leaves the result null.
            while (start < names_.size() && names_[start] != technique)
                start++;
            start++;
        }
        *next = nullptr;
        for (size_t i = start; i < names_.size(); i++)
            if (valid(names_[i].c_str())) {
                *next = names_[i].c_str();
                break;
            }
        return D3D_OK;
    }
    HRESULT OnLostDevice() override {
        lost_calls++;
        return D3D_OK;
    }
    HRESULT OnResetDevice() override {
        reset_calls++;
        return D3D_OK;
    }

    HRESULT Begin(UINT *passes, DWORD) override {
        if (passes)
            *passes = 1;
        return D3D_OK;
    }
    HRESULT BeginPass(UINT) override { return D3D_OK; }
    HRESULT CommitChanges() override { return D3D_OK; }
    HRESULT EndPass() override { return D3D_OK; }
    HRESULT End() override { return D3D_OK; }
    D3DXHANDLE GetParameterByName(D3DXHANDLE, LPCSTR name) override { return name; }
    // Parameter setters record the names they were given.
    HRESULT SetMatrix(D3DXHANDLE name, const D3DXMATRIX *) override { return record(name); }
    HRESULT SetVector(D3DXHANDLE name, const D3DXVECTOR4 *) override { return record(name); }
    HRESULT SetTexture(D3DXHANDLE name, IDirect3DBaseTexture9 *) override { return record(name); }
    HRESULT SetBool(D3DXHANDLE name, BOOL) override { return record(name); }
    HRESULT SetInt(D3DXHANDLE name, INT) override { return record(name); }
    HRESULT SetFloat(D3DXHANDLE name, float) override { return record(name); }
    D3DXHANDLE GetCurrentTechnique() override { return current.c_str(); }

    std::string current;
    std::vector<std::string> parameters_set;
    int set_calls = 0, lost_calls = 0, reset_calls = 0;

  private:
    HRESULT record(D3DXHANDLE name) {
        parameters_set.push_back(name ? name : "");
        return D3D_OK;
    }
    // Looks only at the invalid list, so a name the effect does not have counts as valid.
    bool valid(const char *name) const {
        for (const std::string &n : invalid_)
            if (n == name)
                return false;
        return true;
    }
    std::vector<std::string> names_, invalid_;
    DWORD refs_ = 1;
};
