-- wrk script: GET the stream of song SONG (a 10 MB file), bearer token
-- from the TOKEN environment variable.
wrk.method = "GET"
wrk.headers["Authorization"] = "Bearer " .. os.getenv("TOKEN")
wrk.path = "/api/songs/" .. os.getenv("SONG") .. "/stream"

-- The summary line, from report.lua beside this script.
dofile((debug.getinfo(1, "S").source:match("^@(.*/)") or "./") .. "report.lua")
