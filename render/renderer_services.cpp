/*
 * Hands the libraries below the renderer the functions they call back into. The effect layer table
 * lets effects be compiled from text, switched to a named technique and matched to the device's
 * capabilities, while the model hook deletes render objects. Effects cross this boundary as void
 * pointers, so each function casts them back to the D3DX type.
 */
#include "render/renderer_services.h"

#include <cstdlib>
#include <cstring>

#include "effects/fx_effect.h"
#include "geometry/model.h"
#include "platform/d3dx9.h"
#include "render/render_object.h"
#include "render/renderer_state.h"

namespace {

// Copies a D3DX message buffer into a zero-terminated malloc'ed text.
char *buffer_text(ID3DXBuffer *buffer)
{
    if (!buffer)
        return nullptr;
    const DWORD size = buffer->GetBufferSize();
    char *text = static_cast<char *>(std::malloc(size + 1));
    if (text) {
        std::memcpy(text, buffer->GetBufferPointer(), size);
        text[size] = '\0';
    }
    // Released even when malloc failed, so the caller never has to free the D3DX buffer.
    buffer->Release();
    return text;
}

bool create_effect(void *device, const char *text, size_t length, void **effect, char **errors)
{
    ID3DXEffect *created = nullptr;
    ID3DXBuffer *messages = nullptr;
    const HRESULT hr = D3DXCreateEffect(static_cast<IDirect3DDevice9 *>(device), text, static_cast<UINT>(length),
                                        nullptr, nullptr, 0, nullptr, &created, &messages);
    *errors = buffer_text(messages);
    *effect = created;
    return SUCCEEDED(hr) && created;
}

bool select_technique(void *effect, const char *name)
{
    ID3DXEffect *e = static_cast<ID3DXEffect *>(effect);
    if (!e)
        return false;
    D3DXHANDLE technique = e->GetTechniqueByName(name);
    if (!technique)
        return false;
    return SUCCEEDED(e->SetTechnique(technique));
}

int32_t capabilities()
{
    // The flags are read on every call, because device creation may write them after the layer is
    // installed.
    return fx_capability_word(caps_multitexture != 0, caps_dot3 != 0, caps_ps14 != 0, caps_ps20 != 0);
}

const FxEffectLayer d3dx_effect_layer = {create_effect, select_technique, capabilities};

void release_model_object(RenderObject *object)
{
    robj_release(object);
    delete object;
}

} // namespace

void r3d_install_services()
{
    // The table is passed by address and has static lifetime, so the pointer stays valid.
    fx_set_effect_layer(&d3dx_effect_layer);
    model_render_object_release = release_model_object;
}
