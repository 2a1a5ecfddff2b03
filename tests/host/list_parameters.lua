-- list_parameters.lua: prints the name of every input control that headless Ardour 7 shows for a
-- VST3 plug-in, one line "PARAM<tab>index<tab>name" each, then "LIST-OK". Run by
-- list_vst3_parameters.sh, which sets up Ardour's folders and scans the bundle first.
--
-- Environment: AR_SESSION_DIR (a folder to create the throw-away session in, must not exist),
-- AR_PLUGIN (the VST3 plug-in's name).

local dir = os.getenv ("AR_SESSION_DIR")
local name = os.getenv ("AR_PLUGIN")
assert (dir and name, "AR_SESSION_DIR and AR_PLUGIN are needed")

local be = AudioEngine:set_backend ("None (Dummy)", "", "")
assert (be and not be:isnil(), "no Dummy backend")
assert (create_session (dir, "names", 48000), "create_session failed")

local proc = ARDOUR.LuaAPI.new_plugin (Session, name, ARDOUR.PluginType.VST3, "")
assert (not proc:isnil(), "cannot instantiate plug-in " .. name)
local plug = proc:to_insert():plugin (0)

for i = 0, plug:parameter_count() - 1 do
  if plug:parameter_is_input (i) and plug:parameter_is_control (i) then
    print (string.format ("PARAM\t%d\t%s", i, plug:parameter_label (i)))
  end
end

-- No references may outlive the session (Ardour 7.3 may crash at exit otherwise).
proc, plug = nil, nil
collectgarbage (); collectgarbage ()
close_session ()
print ("LIST-OK")
quit ()
