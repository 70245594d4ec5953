-- Driven by ardour-lv2-render.sh through ardour7-lua (Ardour's headless Lua session tool).
--
--   ardour7-lua ardour-lv2-render.lua build  SESSION_DIR URI IN.wav LIVE_OUT|- [INDEX=VALUE ...]
--   ardour7-lua ardour-lv2-render.lua reload SESSION_DIR URI IN.wav
--
-- build:  creates a session at the input file's rate with a stereo bus "FX"
--         holding [WAV player (Lua DSP written by the .sh)] -> [the LV2 plug-in, by URI],
--         sets the given parameters, prints what Ardour reports about the
--         plug-in, marks the range 0..length (the .sh turns it into the session
--         range) and saves the session. With LIVE_OUT (not "-") it also exports
--         the master bus from this live session to LIVE_OUT (32-bit float WAV)
--         through Lua's SimpleExport, which Ardour 7.3 sometimes follows with a
--         heap corruption (abort) when the export object is destroyed.
-- reload: loads the saved session (the plug-in is re-created from its saved
--         state) and prints its parameters again.
--
-- Lines meant for machines start with "RESULT " or "PARAM ".

io.stdout:setvbuf ("line") -- keep every line if Ardour aborts later
local mode, sdir, uri, inwav, live_out = arg[1], arg[2], arg[3], arg[4], arg[5]
local SNAP = "render"
local PLAYER = "Render WAV Player"
local PRESET = "5d3e7e2c-6b1f-4a57-9d0e-4f2b8a1c0f01" -- float WAV preset written by the .sh
local tail = tonumber (os.getenv ("ARDOUR_RENDER_TAIL") or "0") or 0

local function die (msg)
	print ("RESULT error " .. msg)
	if Session then Session:close () end
	os.exit (1)
end

-- minimal RIFF/WAVE header reader: rate, channels, frames
local function wav_info (path)
	local f = io.open (path, "rb")
	if not f then die ("cannot open " .. path) end
	local hdr = f:read (12)
	if not hdr or #hdr < 12 or hdr:sub (1, 4) ~= "RIFF" or hdr:sub (9, 12) ~= "WAVE" then
		f:close (); die ("not a RIFF/WAVE file: " .. path)
	end
	local rate, chans, align, frames
	while true do
		local ch = f:read (8)
		if not ch or #ch < 8 then break end
		local id, size = ch:sub (1, 4), string.unpack ("<I4", ch, 5)
		if id == "fmt " then
			local d = f:read (size)
			chans, rate = string.unpack ("<I2I4", d, 3)
			align = string.unpack ("<I2", d, 13)
		elseif id == "data" then
			frames = math.floor (size / (align or 1))
			break
		else
			f:seek ("cur", size + (size % 2))
		end
	end
	f:close ()
	if not rate or not frames then die ("incomplete WAVE header: " .. path) end
	return rate, chans, frames
end

local function report_plugin (proc, tag)
	local pi = proc:to_insert ()
	local plug = pi:plugin (0)
	local nin, nout = pi:natural_input_streams (), pi:natural_output_streams ()
	print (string.format ("RESULT plugin name=%q maker=%q unique_id=%s label=%q", plug:name (), plug:maker (), plug:unique_id (), plug:label ()))
	print (string.format ("RESULT io audio_in=%d audio_out=%d midi_in=%d midi_out=%d instances=%d",
		nin:n_audio (), nout:n_audio (), nin:n_midi (), nout:n_midi (), pi:get_count ()))
	print (string.format ("RESULT %s latency=%d", tag, pi:signal_latency ()))
	local n = plug:parameter_count ()
	print (string.format ("RESULT %s parameter_count=%d", tag, n))
	for i = 0, n - 1 do
		local ok
		local _, t = plug:get_parameter_descriptor (i, ARDOUR.ParameterDescriptor ())
		local desc = t[2]
		local v = ARDOUR.LuaAPI.get_processor_param (proc, i, ok)
		print (string.format ("PARAM %s %d %q value=%.6f range=[%g,%g] input=%s", tag, i, desc.label, v,
			desc.lower, desc.upper, tostring (plug:parameter_is_input (i))))
	end
end

-- Release every Lua reference to Ardour objects while the session is whole and
-- the engine threads have settled (Ardour 7.3 + luasession: objects collected
-- during or after Session::destroy() corrupt the heap).
local function settle ()
	ARDOUR.LuaAPI.wait_for_process_callback (8, 4000)
	sleep (0.3)
	collectgarbage ()
	collectgarbage ()
end

local function live_export (path, len, fx)
	local e = Session:simple_export ()
	if not e:set_preset (PRESET) then die ("export preset not found (ARDOUR_EXPORT_FORMATS_PATH?)") end
	e:set_folder (path:match ("^(.*)/[^/]*$") or ".")
	e:set_name (path:match ("([^/]*)%.[wW][aA][vV]$") or path:match ("([^/]*)$"))
	e:set_range (0, len)
	print (string.format ("RESULT latency plugin=%d worst_output=%d worst_route=%d preroll=%d",
		fx:to_insert ():signal_latency (), Session:worst_output_latency (), Session:worst_route_latency (),
		Session:worst_latency_preroll ()))
	local t0 = ARDOUR.LuaAPI.monotonic_time ()
	if not e:run_export () then die ("live export failed") end
	print (string.format ("RESULT live export of %d frames in %.2f s", len, (ARDOUR.LuaAPI.monotonic_time () - t0) / 1e6))
end

local function build ()
	local rate, chans, frames = wav_info (inwav)
	local len = frames + math.floor (tail * rate)
	if not create_session (sdir, SNAP, rate) then die ("cannot create session " .. sdir) end
	print (string.format ("RESULT session rate=%d block=%d backend=%s input_channels=%d frames=%d",
		Session:nominal_sample_rate (), Session:get_block_size (), AudioEngine:current_backend_name (), chans, frames))

	-- the plug-in as Ardour's LV2 world (lilv) describes it
	local info
	for p in ARDOUR.LuaAPI.list_plugins ():iter () do
		if p.type == ARDOUR.PluginType.LV2 and p.unique_id == uri then info = p end
	end
	if not info then die ("plug-in not in Ardour's LV2 list (LV2_PATH?): " .. uri) end
	print (string.format ("RESULT info name=%q creator=%q category=%q unique_id=%s inputs=%d outputs=%d instrument=%s",
		info.name, info.creator, info.category, info.unique_id, info.n_inputs:n_audio (), info.n_outputs:n_audio (), tostring (info:is_instrument ())))

	local bus = Session:new_audio_route (2, 2, nil, 1, "FX", ARDOUR.PresentationInfo.Flag.AudioBus, ARDOUR.PresentationInfo.max_order):front ()
	if not bus then die ("cannot create bus") end
	bus:input ():disconnect_all (nil)
	bus:panner_shell ():set_bypassed (true) -- straight L->L, R->R

	local player = ARDOUR.LuaAPI.new_luaproc (Session, PLAYER)
	if player:isnil () then die ("player script not found") end
	if bus:add_processor_by_index (player, 0, nil, true) ~= 0 then die ("cannot add player") end

	local t0 = ARDOUR.LuaAPI.monotonic_time ()
	local fx = ARDOUR.LuaAPI.new_plugin (Session, uri, ARDOUR.PluginType.LV2, "")
	if fx:isnil () then die ("Ardour could not instantiate the plug-in") end
	if bus:add_processor_by_index (fx, 1, nil, true) ~= 0 then die ("cannot insert the plug-in (I/O configuration?)") end
	print (string.format ("RESULT instantiated in %.3f s", (ARDOUR.LuaAPI.monotonic_time () - t0) / 1e6))

	for i = 6, #arg do
		local k, v = arg[i]:match ("^(%d+)=(.+)$")
		if not k or not tonumber (v) then die ("bad parameter argument " .. arg[i]) end
		if not ARDOUR.LuaAPI.set_processor_param (fx, tonumber (k), tonumber (v)) then
			die ("Ardour refused parameter " .. arg[i] .. " (index or range)")
		end
	end
	report_plugin (fx, "set")

	-- a range marker; the .sh makes it the session range that ardour7-export renders
	Session:locations ():add_range (Temporal.timepos_t (0), Temporal.timepos_t (len))
	if Session:save_state ("", false, false, false, false, false) ~= 0 then die ("save_state failed") end
	print ("RESULT saved " .. SNAP .. ".ardour frames=" .. len)

	if live_out and live_out ~= "-" then live_export (live_out, len, fx) end
end

local function reload ()
	if not load_session (sdir, SNAP) then die ("cannot load session " .. sdir) end
	local bus = Session:route_by_name ("FX")
	if bus:isnil () then die ("bus FX missing after reload") end
	local fx = bus:nth_plugin (1)
	if fx:isnil () then die ("plug-in missing after reload") end
	report_plugin (fx, "reloaded")
end

if mode == "build" then build () elseif mode == "reload" then reload () else die ("unknown mode " .. tostring (mode)) end
settle ()
print ("RESULT closing")
Session:close ()
print ("RESULT ok")
