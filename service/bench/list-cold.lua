-- wrk script: GET /api/songs with a page of 50 and a different keyword on
-- every request ("天 0", "天 1", ...), so that no earlier result is reused
-- and every request scans the space's 20,000 songs.
local counter = 0
request = function()
  counter = counter + 1
  return wrk.format("GET", "/api/songs?pageNum=1&pageSize=50&keyword=%E5%A4%A9+" .. (counter % 20000),
    { ["Authorization"] = "Bearer " .. os.getenv("TOKEN") })
end

-- The summary line, from report.lua beside this script.
dofile((debug.getinfo(1, "S").source:match("^@(.*/)") or "./") .. "report.lua")
