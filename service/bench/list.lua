-- wrk script: GET /api/songs with a page of 50 and a keyword, bearer token
-- from the TOKEN environment variable.
wrk.method = "GET"
wrk.headers["Authorization"] = "Bearer " .. os.getenv("TOKEN")
wrk.path = "/api/songs?pageNum=1&pageSize=50&keyword=" .. (os.getenv("KEYWORD") or "%E6%99%B4")

-- The summary line, from report.lua beside this script.
dofile((debug.getinfo(1, "S").source:match("^@(.*/)") or "./") .. "report.lua")
