// The engine context: the root task's data block, one region per subsystem.
// Everything of the game's state lives here; regions that reach a file are
// written field by field by their own subsystem, never as raw memory. Each
// room's header included here holds its region and nothing of another room.
#pragma once

#include <cstdint>

#include "buttons/buttons.h"
#include "choice/choice.h"
#include "data/data.h"
#include "effects/effects.h"
#include "interaction/interaction.h"
#include "kiv.h"
#include "layers/layers.h"
#include "movies/movies.h"
#include "saves/saves.h"
#include "sound/sound.h"
#include "text/backlog.h"
#include "text/player_name.h"
#include "system/system.h"
#include "text/text.h"
#include "vm/region.h"

namespace rovel {

struct HostRegion {
  uint32_t frames;            // engine frames run since start
  KivRenderList* render_list;  // the engine's sprites, the active list
};
struct EngineContext {
  SystemBlock system;
  uint8_t sound_settings[kSoundSettingsSize];  // laid out by the sound channels
  int32_t system_memory[kSystemMemoryWords];   // the script's system variables
  ScriptRegion script;
  VmRegion vm;  // the script VM's state and variable areas
  DataRegion data;
  HostRegion host;
  AccessRegion access;
  SoundRegion sound;  // the script's sound channels
  InteractionRegion interaction;  // waits, auto, skip and scene skip
  LayerRegion layers;  // render slots, the layer table and faces
  EffectRegion effects;  // the screen shake, flash, snow and petals
  MovieRegion movies;    // the movie sprites' waits
  TextRegion text;     // the message window
  BacklogRegion backlog;  // the last 128 messages
  PlayerName player_name;  // the name shown for "/n"
  ButtonRegion buttons;  // button groups and system buttons
  ChoiceRegion choice;  // the choice list
  SaveRegion saves;     // the snapshot and the save slots
  UtilityRegion utility;  // open data files, the private temporary folder
};

}  // namespace rovel
