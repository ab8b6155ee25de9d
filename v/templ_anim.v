// Key-frame interpolators (src/anim): each turns a track of keys — ascending key times in
// "keysArray" and one value, or one block of values, per key in "valuesArray" — into the value
// at the time "loopCount", and writes it to its result whenever the time or the keys change.
// "interpType" eases the fraction between two keys: 0 linear, 1 cubic, 2 quintic, 3 sine.
library ANIM {
   // One number; "result" takes the type of the values (int, float, double or 64-bit).
   // An int track of only 0 and 1 switches at the keys instead of blending.
   group ScalarInterpolator {
      double+notify loopCount;
      float+notify keysArray[];
      prim+notify valuesArray[];
      int+notify interpType = 0;
      prim result;
      omethod update = "ANIM_ScalarInterpolator_update";
   };
   // A block of numbers per key, blended element by element into "resultArray"; beyond the
   // last key the last block holds.
   group ArrayInterpolator {
      double+notify loopCount;
      float+notify keysArray[];
      prim+notify valuesArray[];
      prim resultArray[];
      int+notify interpType = 0;
      omethod update = "ANIM_ArrayInterpolator_update";
   };
   // A string per key; it holds from its key until the next.
   group StringInterpolator {
      double+notify loopCount;
      float+notify keysArray[];
      string+notify valuesArray[];
      string result;
      omethod update = "ANIM_StringInterpolator_update";
   };
   // A 4x4 matrix per key (16 floats, row-major, translation in the last row). Between keys
   // the rotation turns by quaternion ("quatOrEuler" 0) or by Euler angles (1), the scale and
   // the translation blend; "reverseDirection" is 1 when the quaternion path had to take the
   // second key's rotation the shorter way round.
   group TransformMatrixInterpolator {
      double+notify loopCount;
      float+notify keysArray[];
      float+notify valuesArray[];
      float resultArray[16];
      int+notify quatOrEuler = 0;
      int+notify interpType = 0;
      int reverseDirection = 0;
      omethod update = "ANIM_TransformMatrixInterpolator_update";
   };
};
