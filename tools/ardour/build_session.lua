-- build_session.lua: builds and checks a headless Ardour 7 session that plays one WAV file through
-- one plug-in. Run it with `ardour7-lua build_session.lua`; tools/ardour/render.sh drives it and
-- sets what every Ardour 7.3 process here needs (ARDOUR_FPU_FLAGS=15: see render.sh).
--
-- AR_MODE=build  creates a session with one audio track that plays AR_IN_WAV (referenced in place,
--                not copied), inserts the plug-in on that track, sets the parameters of AR_PARAMS,
--                writes the automation lanes of AR_AUTOMATION and saves the session. With
--                AR_MARKER_WAV it also adds a mono track "M" that plays that file, without a
--                plug-in, into a third channel of the master bus, which the plug-in's track does not
--                reach: the export then carries the marker beside the render, at the place where
--                the session put it (render.sh checks it and removes the channel).
-- AR_MODE=verify re-opens the saved session in a new process (a new plug-in instance whose state
--                the host restores) and checks the region, the session range, the parameters and
--                the automation lanes.
-- AR_MODE=play   re-opens the saved session and plays it in real time from the start AR_PASSES
--                times (the transport located to 0 and rolled past the end, as a user going back
--                to the start does), recording track T's output on a track of its own, and copies
--                the recording of pass k to AR_TAKES-k-L.wav and AR_TAKES-k-R.wav. Then it leaves
--                the recording track inactive, parks the transport at sample AR_PARK and saves
--                the session.
-- The modes run in separate processes because closing a second session in one ardour7-lua
-- process deadlocks in Ardour 7.3. Rendering is left to `ardour7-export`, another process.
--
-- Environment:
--   AR_SESSION_DIR   absolute path of the session folder to create (must not exist)
--   AR_SESSION_NAME  session (snapshot) name
--   AR_IN_WAV        absolute path of the input WAV
--   AR_NFRAMES       length of AR_IN_WAV in samples per channel
--   AR_NCHAN         channels of AR_IN_WAV: 1 or 2
--   AR_RATE          sample rate of AR_IN_WAV; the session runs at it
--   AR_PLUGIN        LV2 URI, or VST3 plug-in name
--   AR_PLUGIN_TYPE   LV2 | VST3
--   AR_MARKER_WAV    optional absolute path of a mono WAV of AR_NFRAMES samples at AR_RATE.
--   AR_PASSES, AR_PARK, AR_TAKES  for AR_MODE=play: see above.
--   AR_PARAMS        optional "name=value;name=value". A name is either the end of an LV2 property
--                    URI (the parameter id, for LV2 in the parameter's own units) or "#N", the
--                    plug-in's N-th parameter counted from 0 (for VST3, normalised to 0..1).
--
-- Exit status: non-zero (a Lua error) on any failure.

local function env (k, def)
  local v = os.getenv (k)
  if v == nil or v == "" then
    if def == nil then error ("missing environment variable " .. k) end
    return def
  end
  return v
end

local dir     = env ("AR_SESSION_DIR")
local name    = env ("AR_SESSION_NAME")
local in_wav  = env ("AR_IN_WAV")
local nframes = math.tointeger (tonumber (env ("AR_NFRAMES")))
local nchan   = math.tointeger (tonumber (env ("AR_NCHAN")))
local rate    = math.tointeger (tonumber (env ("AR_RATE")))
local plug_id = env ("AR_PLUGIN")
local ptype_s = env ("AR_PLUGIN_TYPE")
local params  = env ("AR_PARAMS", "")
local lanes   = env ("AR_AUTOMATION", "")
local mode    = env ("AR_MODE", "build")
local marker  = env ("AR_MARKER_WAV", "")

assert (nframes and nframes > 0, "bad AR_NFRAMES")
assert (nchan == 1 or nchan == 2, "only mono or stereo input is supported")
local ptype = ({ LV2 = ARDOUR.PluginType.LV2, VST3 = ARDOUR.PluginType.VST3 })[ptype_s]
assert (ptype, "AR_PLUGIN_TYPE must be LV2 or VST3")

-- ---------------------------------------------------------------------------------------------
-- Plug-in controls

-- Ordinary parameters (VST3) are PluginAutomation controls, picked by index. JUCE's LV2 wrapper
-- publishes its parameters as patch:writable properties (PluginPropertyAutomation), whose control
-- name ends in the property URI, and so in the parameter id.
local function find_control (proc, pname)
  local auto = proc:to_automatable()
  local index = math.tointeger (tonumber (string.match (pname, "^#(%d+)$")))
  for p in auto:all_automatable_params():iter() do
    local ac = auto:automation_control (p, false)
    if not ac:isnil() then
      if index ~= nil then
        if p:type() == ARDOUR.AutomationType.PluginAutomation and p:id() == index then
          return ac
        end
      else
        local cname = ac:name()
        if cname:sub (-(#pname + 1)) == ":" .. pname or cname:sub (-(#pname + 1)) == "#" .. pname then
          return ac
        end
      end
    end
  end
  return nil
end

local function parse_params (s)
  local t = {}
  for item in string.gmatch (s, "[^;]+") do
    local k, v = string.match (item, "^%s*([#%w_]+)%s*=%s*([-+%d%.eE]+)%s*$")
    assert (k and v and tonumber (v), "bad AR_PARAMS item: " .. item)
    t[#t + 1] = { k, tonumber (v) }
  end
  return t
end

local function set_params (proc, list)
  for _, kv in ipairs (list) do
    local ac = find_control (proc, kv[1])
    assert (ac, "no such plug-in control: " .. kv[1])
    ac:set_value (kv[2], PBD.GroupControlDisposition.NoGroup)
    print (string.format ("set %s (%s) = %s", kv[1], ac:name(), tostring (kv[2])))
  end
end

-- Strict for ordinary parameters. For LV2 properties Ardour 7.3 does not read the value back from
-- the plug-in after a state restore, so there the rendered audio is the check.
local function check_params (proc, list)
  for _, kv in ipairs (list) do
    local ac = find_control (proc, kv[1])
    assert (ac, "no such plug-in control after reload: " .. kv[1])
    if ac:name():sub (1, 9) ~= "property-" then
      local v = ac:get_value()
      print (string.format ("restored %s = %s (expected %s)", kv[1], tostring (v), tostring (kv[2])))
      assert (math.abs (v - kv[2]) < 1e-4, "value of " .. kv[1] .. " not restored")
    end
  end
end

local function parse_lanes (s)
  local t = {}
  for item in string.gmatch (s, "[^;]+") do
    local k, pts = string.match (item, "^%s*([#%w_]+)%s*=%s*(.-)%s*$")
    assert (k and pts ~= "", "bad AR_AUTOMATION item: " .. item)
    local lane = { name = k, points = {} }
    for pt in string.gmatch (pts, "[^,]+") do
      local at, v = string.match (pt, "^%s*(%d+)%s*:%s*([-+%d%.eE]+)%s*$")
      assert (at and tonumber (v), "bad automation point in " .. item .. ": " .. pt)
      lane.points[#lane.points + 1] = { math.tointeger (tonumber (at)), tonumber (v) }
    end
    assert (#lane.points > 0, "no automation points in " .. item)
    t[#t + 1] = lane
  end
  return t
end

-- Replaces each control's automation list with the lane's points and plays it back. The lane
-- steps: it holds each point's value up to the next point. (Linear lanes cannot hold a step: Ardour
-- merges a point one sample before another into the ramp.)
local function set_lanes (proc, list)
  for _, lane in ipairs (list) do
    local ac = find_control (proc, lane.name)
    assert (ac, "no such plug-in control to automate: " .. lane.name)
    local al = ac:alist()
    assert (not al:isnil(), "control " .. lane.name .. " has no automation list")
    al:clear_list()
    al:set_interpolation (Evoral.InterpolationStyle.Discrete)
    for _, pt in ipairs (lane.points) do
      al:add (Temporal.timepos_t (pt[1]), pt[2], false, false)
    end
    ac:set_automation_state (ARDOUR.AutoState.Play)
    print (string.format ("automated %s (%s) with %d points", lane.name, ac:name(), al:size()))
  end
end

-- Compares the restored lane's own points, position and value, with the lane as written. The
-- list is not evaluated at the points: after a reload Ardour 7.3 evaluates a stepped plug-in lane
-- of three or more points to the previous value at an inner point and a little beyond it (the lane
-- 0:0,96000:20,192000:-20 reads 0 at 96000 and 96001, 20 at 96100), although playback and export
-- step on time.
local function check_lanes (proc, list)
  for _, lane in ipairs (list) do
    local ac = find_control (proc, lane.name)
    assert (ac, "no such plug-in control after reload: " .. lane.name)
    assert (ac:automation_state() == ARDOUR.AutoState.Play, "automation of " .. lane.name .. " not played back after reload")
    local al = ac:alist()
    assert (al:interpolation() == Evoral.InterpolationStyle.Discrete, "automation of " .. lane.name .. " no longer steps after reload")
    assert (al:size() == #lane.points, "automation of " .. lane.name .. " has " .. al:size() .. " points after reload")
    local i = 0
    for ev in al:events():iter() do
      i = i + 1
      local pt = lane.points[i]
      local at = ev.when:samples()
      print (string.format ("restored point %d of %s: %s at %d (%s)", i, lane.name, tostring (ev.value), at, ev.when:str()))
      assert (at == pt[1] and math.abs (ev.value - pt[2]) < 1e-4,
              string.format ("automation of %s has %s at %d as its point %d, expected %s at %d",
                             lane.name, tostring (ev.value), at, i, tostring (pt[2]), pt[1]))
    end
    assert (i == #lane.points, "automation of " .. lane.name .. " lists " .. i .. " points after reload")
    print (string.format ("restored automation of %s: %d points", lane.name, al:size()))
  end
end

local function read_file (p)
  local f = assert (io.open (p, "rb")); local s = f:read ("a"); f:close(); return s
end
local function write_file (p, s)
  local f = assert (io.open (p, "wb")); f:write (s); f:close()
end
local function xml_escape (s)
  return (s:gsub ("&", "&amp;"):gsub ("<", "&lt;"):gsub (">", "&gt;"):gsub ('"', "&quot;"))
end

local plist = parse_params (params)
local llist = parse_lanes (lanes)

if mode == "play" then
  local passes = math.tointeger (tonumber (env ("AR_PASSES")))
  local park = math.tointeger (tonumber (env ("AR_PARK")))
  local takes = env ("AR_TAKES")
  assert (passes and passes > 0 and park and park >= 0, "bad AR_PASSES or AR_PARK")
  assert (load_session (dir, name), "cannot re-open the session")
  local track = Session:route_by_name ("T")
  assert (not track:isnil(), "track T missing after reload")
  local tl = Session:new_audio_track (2, 2, nil, 1, "R", ARDOUR.PresentationInfo.max_order,
                                      ARDOUR.TrackMode.Normal, false)
  local rec = tl:front()
  assert (rec and not rec:isnil(), "cannot create the recording track")
  -- As for the marker track: Ardour wires a new track a moment later, in a thread of its own.
  for _ = 1, 50 do
    if rec:output():audio (0):connected() then break end
    ARDOUR.LuaAPI.usleep (100000)
  end
  rec:input():disconnect_all (nil)
  rec:output():disconnect_all (nil)
  for c = 0, 1 do
    assert (rec:input():audio (c):connect (track:output():audio (c):name()) == 0, "cannot connect the recording track")
  end
  -- Once in some hundred plays on a loaded machine Ardour recorded no pass at all. The track is
  -- armed until its control says so, and each pass below checks that the session records.
  local armed = rec:to_track():rec_enable_control()
  for attempt = 1, 3 do
    armed:set_value (1, PBD.GroupControlDisposition.NoGroup)
    for _ = 1, 40 do
      if armed:get_value() > 0 then break end
      ARDOUR.LuaAPI.usleep (50000)
    end
    if armed:get_value() > 0 then break end
    print ("the recording track was not armed after 2 s (attempt " .. attempt .. ")")
  end
  assert (armed:get_value() > 0, "cannot arm the recording track")
  local function locate (at)
    Session:request_locate (at, false, ARDOUR.LocateTransportDisposition.MustStop, ARDOUR.TransportRequestSource.TRS_UI)
    for _ = 1, 100 do
      ARDOUR.LuaAPI.usleep (50000)
      if Session:transport_sample() == at and not Session:transport_rolling() then break end
    end
    assert (Session:transport_sample() == at, "the transport did not go to " .. at)
    -- Some ten cycles at the new place: the plug-in has taken the lanes' values there.
    ARDOUR.LuaAPI.usleep (250000)
  end
  local function stop ()
    Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
    for _ = 1, 100 do
      ARDOUR.LuaAPI.usleep (50000)
      if not Session:transport_rolling() then break end
    end
    ARDOUR.LuaAPI.usleep (500000)
  end
  for pass = 1, passes do
    -- A pass that does not start recording within 2 s is stopped (it leaves no take) and played
    -- again from the start, at most three times; the log says so.
    local recording = false
    for attempt = 1, 3 do
      locate (0)
      Session:maybe_enable_record (false)
      Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
      for _ = 1, 40 do
        if Session:actively_recording() then recording = true; break end
        ARDOUR.LuaAPI.usleep (50000)
      end
      if recording then break end
      print ("pass " .. pass .. " did not record (attempt " .. attempt .. ", armed " .. armed:get_value() .. ")")
      stop ()
    end
    assert (recording, "pass " .. pass .. " did not record")
    -- Past the end by a few cycles; a minute at most.
    for _ = 1, 1200 do
      if Session:transport_sample() >= nframes + 4096 then break end
      ARDOUR.LuaAPI.usleep (50000)
    end
    assert (Session:transport_sample() >= nframes + 4096, "pass " .. pass .. " did not reach the end")
    stop ()
  end
  local regions = rec:to_track():playlist():region_list()
  assert (regions:size() == passes, "recorded " .. regions:size() .. " takes for " .. passes .. " passes")
  local k = 0
  for r in regions:iter() do
    k = k + 1
    local ar = r:to_audioregion()
    assert (r:position():samples() == 0, "take " .. k .. " starts at " .. r:position():samples())
    -- Copied now: Ardour may delete a recording whose track is gone.
    for c, side in ipairs ({ "L", "R" }) do
      write_file (string.format ("%s-%d-%s.wav", takes, k, side), read_file (ar:source (c - 1):to_filesource():path()))
    end
    print (string.format ("take %d copied", k))
    ar = nil
  end
  regions = nil
  rec:to_track():rec_enable_control():set_value (0, PBD.GroupControlDisposition.NoGroup)
  -- Ardour 7.3's Lua cannot remove a route: the recording track stays, idle and wired to nothing,
  -- so that the exports hear track T and the marker alone.
  rec:set_active (false, nil)
  rec, tl = nil, nil
  -- Recording past the end moved the session's end: back to the input's length.
  local range = Session:locations():session_range_location()
  range:set_end (Temporal.timepos_t (nframes), true)
  range = nil
  assert (Session:current_end_sample() - Session:current_start_sample() == nframes, "bad session range after the passes")
  locate (park)
  print (string.format ("parked at %d", Session:transport_sample()))
  assert (Session:save_state ("", false, false, false, false, false) == 0, "save_state failed")
  track = nil
  collectgarbage(); collectgarbage()
  close_session()
  print ("PLAY-OK")
  quit()
  return
end

if mode == "verify" then
  assert (load_session (dir, name), "cannot re-open the session")
  local track = Session:route_by_name ("T"):to_track()
  assert (not track:isnil(), "track T missing after reload")
  assert (track:playlist():region_list():size() == 1, "region not loaded")
  if marker ~= "" then
    local mtrack = Session:route_by_name ("M"):to_track()
    assert (not mtrack:isnil(), "marker track M missing after reload")
    assert (mtrack:playlist():region_list():size() == 1, "marker region not loaded")
    assert (Session:master_out():n_outputs():n_audio() == 3, "master bus lost its marker channel")
    assert (Session:master_out():panner_shell():bypassed(), "the master bus pans after reload")
    local master = Session:master_out()
    for c = 0, 2 do
      local port = master:input():audio (c):name()
      assert (mtrack:output():audio (0):connected_to (port) == (c == 2), "marker track wired wrongly after reload")
      for t = 0, 1 do
        assert (track:output():audio (t):connected_to (port) == (c == t), "track T wired wrongly after reload")
      end
    end
    mtrack, master = nil, nil
  end
  local proc = track:nth_plugin (0)
  assert (not proc:isnil(), "plug-in missing after reload")
  ARDOUR.LuaAPI.usleep (300000)
  check_params (proc, plist)
  check_lanes (proc, llist)
  assert (Session:current_end_sample() - Session:current_start_sample() == nframes, "bad session range")
  -- No Lua reference to a session object may outlive the session: Lua's collector would destroy
  -- it after the engine has gone, which crashes at exit.
  track, proc = nil, nil
  collectgarbage(); collectgarbage()
  close_session()
  print ("VERIFY-OK")
  quit()
  return
end

-- ---------------------------------------------------------------------------------------------
-- 1. The session, its track and the plug-in

local be = AudioEngine:set_backend ("None (Dummy)", "", "")
assert (be and not be:isnil(), "no Dummy backend")
assert (create_session (dir, name, rate), "create_session failed")

local tl = Session:new_audio_track (nchan, 2, nil, 1, "T", ARDOUR.PresentationInfo.max_order,
                                    ARDOUR.TrackMode.Normal, false)
local track = tl:front()
assert (track and not track:isnil(), "cannot create track")

local proc = ARDOUR.LuaAPI.new_plugin (Session, plug_id, ptype, "")
assert (not proc:isnil(), "cannot instantiate plug-in " .. plug_id .. " (" .. ptype_s .. ")")
assert (track:add_processor_by_index (proc, 0, nil, true) == 0, "cannot add plug-in to track")
local plug = proc:to_insert():plugin (0)
print (string.format ("plug-in: %s [%s] %s", plug:name(), plug:unique_id(), ptype_s))

set_params (proc, plist)
set_lanes (proc, llist)

-- The marker: a third master channel, fed by track M alone; the plug-in's track keeps channels 1
-- and 2. Only the connections are set here; the region goes into the session file below.
if marker ~= "" then
  local master = Session:master_out()
  assert (master:input():add_port ("", nil, ARDOUR.DataType ("audio")) == 0, "cannot add a master channel")
  assert (master:n_outputs():n_audio() == 3, "the master bus has no third output")
  -- Three channels in and out: Ardour would give the master a panner that spreads each input over
  -- the outputs. Bypassed, the master passes each input to its own output.
  master:panner_shell():set_bypassed (true)
  local ml = Session:new_audio_track (1, 1, nil, 1, "M", ARDOUR.PresentationInfo.max_order,
                                      ARDOUR.TrackMode.Normal, false)
  local mtrack = ml:front()
  assert (mtrack and not mtrack:isnil(), "cannot create the marker track")
  local function master_in (c) return master:input():audio (c):name() end
  -- Ardour connects a new track's output to the master a moment later, in a thread of its own:
  -- wait for that (at most five seconds) before wiring the marker track, or it would come after.
  for _ = 1, 50 do
    if mtrack:output():audio (0):connected() then break end
    ARDOUR.LuaAPI.usleep (100000)
  end
  mtrack:output():disconnect_all (nil)
  assert (mtrack:output():audio (0):connect (master_in (2)) == 0, "cannot connect the marker track")
  track:output():disconnect_all (nil)
  for c = 0, 1 do
    assert (track:output():audio (c):connect (master_in (c)) == 0, "cannot connect track T")
  end
  for c = 0, 2 do
    assert (mtrack:output():audio (0):connected_to (master_in (c)) == (c == 2), "marker track wired wrongly")
    for t = 0, 1 do
      assert (track:output():audio (t):connected_to (master_in (c)) == (c == t), "track T wired wrongly")
    end
  end
  print ("marker track M on master channel 3")
  ml, mtrack, master = nil, nil, nil
end
-- Some fifty engine cycles, so that the plug-in has taken the values before its state is saved,
-- also on a busy machine.
ARDOUR.LuaAPI.usleep (1000000)

assert (Session:save_state ("", false, false, false, false, false) == 0, "save_state failed")
tl, track, proc, plug = nil, nil, nil, nil
collectgarbage(); collectgarbage()
close_session()

-- ---------------------------------------------------------------------------------------------
-- 2. The input file on the track's playlist. Headless Lua in Ardour 7.3 cannot import audio, so
--    the sources and regions go into the saved session file, the file used in place channel by
--    channel, as an embedded import would.

local sfile = dir .. "/" .. name .. ".ardour"
local xml = read_file (sfile)
local idc = math.tointeger (tonumber (string.match (xml, 'id%-counter="(%d+)"')))
assert (idc, "cannot parse id-counter")
local function nid() idc = idc + 1; return tostring (idc) end

local SC = 282240000 -- superclock ticks per second in Ardour 7
assert (SC % rate == 0, "unsupported sample rate")
local len = "a" .. tostring (nframes * (SC // rate))

-- One source per channel of a file, and the regions that play the whole file from the start.
local sources = {}
local function add_sources (path, channels)
  local ids = {}
  for c = 0, channels - 1 do
    local id = nid()
    ids[#ids + 1] = id
    sources[#sources + 1] = string.format (
      '    <Source name="%s" type="audio" flags="" id="%s" natural-position="a0" channel="%d" origin="" gain="1"/>',
      xml_escape (path), id, c)
  end
  return ids
end
local function src_attrs (ids)
  local a = {}
  for i, id in ipairs (ids) do
    a[#a + 1] = string.format ('source-%d="%s" master-source-%d="%s"', i - 1, id, i - 1, id)
  end
  return table.concat (a, " ")
end
local function region (ids, id, rname, whole)
  return string.format ('<Region name="%s" muted="0" opaque="1" locked="0" video-locked="0" automatic="0" whole-file="%d" import="1" external="1" sync-marked="0" left-of-split="0" right-of-split="0" hidden="0" position-locked="0" valid-transients="0" start="a0" length="%s@a0" sync-position="a0" ancestral-start="a0" ancestral-length="a0@a0" stretch="1" shift="1" layering-index="0" tags="" contents="0" envelope-active="0" default-fade-in="0" default-fade-out="0" fade-in-active="0" fade-out-active="0" scale-amplitude="1" id="%s" type="audio" first-edit="nothing" %s channels="%d"/>',
    rname, whole and 1 or 0, len, id, src_attrs (ids), #ids)
end

-- Each track: the file's sources, a whole-file region, and the region on the track's playlist.
local tracks = { { name = "T", ids = add_sources (in_wav, nchan), region = "input" } }
if marker ~= "" then
  tracks[#tracks + 1] = { name = "M", ids = add_sources (marker, 1), region = "marker" }
end

local whole_regions = {}
for _, t in ipairs (tracks) do
  whole_regions[#whole_regions + 1] = region (t.ids, nid(), t.region, true)
end

local n
xml, n = xml:gsub ("<Sources/>", function() return "<Sources>\n" .. table.concat (sources, "\n") .. "\n  </Sources>" end, 1)
assert (n == 1, "no empty <Sources/> in session file")
xml, n = xml:gsub ("<Regions/>", function() return "<Regions>\n    " .. table.concat (whole_regions, "\n    ") .. "\n  </Regions>" end, 1)
assert (n == 1, "no empty <Regions/> in session file")
xml, n = xml:gsub ("<Locations/>", function()
  return string.format ('<Locations>\n    <Location id="%s" name="session" start="a0" end="%s" flags="IsSessionRange" locked="0" timestamp="0" cue="0"/>\n  </Locations>', nid(), len)
end, 1)
assert (n == 1, "no empty <Locations/> in session file")
for _, t in ipairs (tracks) do
  xml, n = xml:gsub ('(<Playlist [^>]-name="' .. t.name .. '"[^>]-)/>', function (head)
    return head .. ">\n      " .. region (t.ids, nid(), t.region .. ".1", false) .. "\n    </Playlist>"
  end, 1)
  assert (n == 1, "no empty playlist for track " .. t.name .. " in session file")
end
xml = xml:gsub ('id%-counter="%d+"', function() return 'id-counter="' .. tostring (idc + 1) .. '"' end, 1)
write_file (sfile, xml)

print ("BUILD-OK")
quit()
