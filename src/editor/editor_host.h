// What the editor needs of the plug-in beyond the VST 2 effect it is attached to: the engine and the
// program's long name. The plug-in class implements it, so the editor never includes the plug-in.
#pragma once

class SynthEngine;

class EditorHost {
public:
    virtual SynthEngine* getEngine() const = 0;
    // The program name of up to 64 characters (name holds 65 bytes with the terminator).
    virtual void getProgramNameFull(char name[65]) = 0;
    virtual void setProgramNameFull(const char* name) = 0;

protected:
    ~EditorHost() = default;
};
